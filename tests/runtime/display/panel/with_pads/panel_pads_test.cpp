// The settings panel driven by one of SDL's virtual pads through the host's own input chain.
#include <gtest/gtest.h>

#include <thread>

#include "base/ini.h"
#include "display/panel/panel_host.h"
#include "services/input/hid.h"
#include "services/input/selftest/rig.h"
#include "services/input/selftest/virtual_pad.h"
#include "tests/support/support.h"

namespace ks::display::panel {
namespace {

using namespace std::chrono_literals;

// The hooks are plain functions.
input::Hid* hid = nullptr;

MenuInput read_menu() {
    const input::Controls controls = hid->hid_read_menu_input(false);
    return {controls.buttons, controls.left.x, controls.left.y};
}

TEST(PanelWithPads, AVirtualPadMovesThroughThePanel) {
    test::Scratch folder;
    input::VirtualKeys keys;
    input::Clock clock;  // the real one: the panel's thread reads the pads as time passes
    input::Hid pads({.pad_config_path = folder / "controllers.ini", .virtual_devices_only = true},
                    {.keys = keys, .clock = clock});
    pads.nn_hid_start();
    hid = &pads;
    input::VirtualPad pad("Panel pad");
    const auto tap = [&pad](int button) {
        pad.set_button(button, true);
        std::this_thread::sleep_for(120ms);
        pad.set_button(button, false);
        std::this_thread::sleep_for(120ms);
    };
    tap(SDL_GAMEPAD_BUTTON_SOUTH);  // the pad takes player 1 at its first press

    const options::gfx_options start;
    std::atomic<bool> held = false;
    PanelHost panel({
        .hooks = {.graphics_ini = folder / "graphics.ini",
                  .controllers_ini = folder / "controllers.ini",
                  .read_menu_input = read_menu,
                  .controllers_changed = [] { hid->config().reload_if_changed(); }},
        .hold_game = [&held](bool on) { held = on; },
        .start_options = [&start]() -> const options::gfx_options& { return start; },
    });
    ASSERT_TRUE(panel.check_open(0, (1u << 10) | (1u << 11)));
    std::this_thread::sleep_for(60ms);

    tap(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    tap(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);           // Aspect: stretch
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);  // down, on the stick
    std::this_thread::sleep_for(120ms);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    std::this_thread::sleep_for(120ms);
    tap(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);  // Frame rate: 90

    const auto value = [&folder](std::string_view key) {
        const std::string text = folder.read("graphics.ini");
        return std::string(ini::find(ini::parse(text), "", key).value_or("(none)"));
    };
    EXPECT_EQ(value("aspect"), "stretch");
    EXPECT_EQ(value("frame_rate"), "90");
    EXPECT_TRUE(panel.is_open());
    EXPECT_TRUE(held);

    // Swap confirm and back, written to controllers.ini and taken up by input at once.
    for (int row = 0; row < 5; ++row)
        tap(SDL_GAMEPAD_BUTTON_DPAD_DOWN);
    tap(SDL_GAMEPAD_BUTTON_EAST);  // A, by position
    EXPECT_TRUE(pads.config().settings()->swap_confirm);

    tap(SDL_GAMEPAD_BUTTON_SOUTH);  // B, by position
    for (int tries = 0; tries < 100 && panel.is_open(); ++tries)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(panel.is_open());
    EXPECT_FALSE(held);
    hid = nullptr;
}

}  // namespace
}  // namespace ks::display::panel
