/*
 * Drives the input service through the functions a guest calls, from device handles to pad state,
 * vibration and an open panel. The steps share one installed service and build on each other: the
 * button held on the virtual pad and the key pressed in the window stay down to the end, so later
 * expectations depend on earlier steps.
 */
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_thread.h>
#include <gmock/gmock.h>

#include <thread>

#include "display/display.h"
#include "services/input/input.h"
#include "services/input/selftest/rig.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::input {
namespace {

// Atomic because the callback given to hid_install reads it on whichever thread asks for the
// state.
std::atomic<bool> panel_is_open = false;

NpadState state_of(test::GuestThread& thread, NpadId id) {
    NpadState state;
    thread.call("_ZN2nn3hid12GetNpadStateEPNS0_16NpadFullKeyStateERKj", &state, &id);
    return state;
}

// One test, because the process has one set of pads.
TEST(HidHandlers, ServeAVirtualPadAndTheWindowsKeys) {
    const test::Scratch folder;
    const test::ScopedEnv config("KS_CONFIG", folder / "pads.ini"), record("KS_REC", folder / "r");
    test::Guest guest;
    hid_install({.pcmenu_check_open = [](std::uint32_t, Buttons) { return panel_is_open.load(); }});
    const DeviceHandle handheld{.npad_id = 32}, invalid{.npad_id = 8}, left{};
    guest.call("nn::hid::StartSixAxisSensor", &handheld);
    EXPECT_THAT(
        test::ending_of([&] { guest.call("nn::hid::StartSixAxisSensor", &invalid); }).console,
        testing::HasSubstr("StartSixAxisSensor with an invalid handle"));

    {  // Several threads may be the first to ask.
        const auto poll = [] {
            test::GuestThread thread;
            for (int count = 0; count < 100; ++count)
                state_of(thread, 0);
            // SDL did not create this thread, so its thread-local data must be released by hand
            // before the thread ends.
            SDL_CleanupTLS();
        };
        const std::jthread first(poll), second(poll);
    }
    // Two threads asked 100 times each and this call is one more: 2 * 100 + 1 = 201, so no sample
    // was lost or counted twice.
    EXPECT_EQ(state_of(guest, 0).sampling_number, 201);

    VirtualPad pad("Pad");
    test::must(game_hid().config().pad_config_write_key("players", "player1", pad.guid()));
    pad.set_button(SDL_GAMEPAD_BUTTON_EAST, true);
    game_hid().sdl_pads().pad_config_reload(true);
    game_hid().sdl_pads().pad_config_reload(true);
    EXPECT_EQ(state_of(guest, 0).controls.buttons, 0);
    display::display_input().handle({.type = SDL_EVENT_WINDOW_FOCUS_GAINED});
    display::display_input().handle(
        {.key = {.type = SDL_EVENT_KEY_DOWN, .scancode = SDL_SCANCODE_SPACE, .down = true}});
    EXPECT_EQ(state_of(guest, 0).controls.buttons, mask(Button::a, Button::b));

    const VibrationValue value{.low_amplitude = 0.5f, .high_amplitude = 0.25f};
    guest.call("nn::hid::SendVibrationValue", &left, &value);
    // The amplitudes become 16-bit motor speeds, rounded down: 0.5 * 65535 = 32767.5 gives 32767.
    EXPECT_EQ(pad.motors(), (Motors{32767, 16383}));

    panel_is_open = true;
    // The pad's button and the space key are still down, yet an open panel hides both while the
    // pad stays connected.
    const NpadState held = state_of(guest, 0);
    EXPECT_EQ(held.controls, Controls{});
    EXPECT_EQ(held.attributes, NpadAttributes::wired);
}

}  // namespace
}  // namespace ks::input
