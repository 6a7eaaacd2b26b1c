/*
 * Tests the system's XInput library itself: which file is taken, when it is loaded, and how it
 * serves beside the synthetic pad. One test goes through the guest's calls with switches from the
 * environment; the others call the loader or `system_xinput`, in part through a Rig. The slots are
 * expected to be empty, so the tests need a machine with no XInput controller attached.
 */
#include <gmock/gmock.h>

#include "platform/windows/win32.h"
#include "services/input/input.h"
#include "services/input/pads/system_xinput.h"
#include "services/input/selftest/rig.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::input {
namespace {

using testing::HasSubstr;

TEST(SystemXInput, TakesTheFirstLibraryThatOffersThePads) {
    struct Case {
        std::vector<const char*> libraries;
        std::string_view chosen;
    };
    const Case cases[] = {
        {{std::begin(xinput_libraries), std::end(xinput_libraries)}, "xinput1_4.dll"},
        {{"no-such-library.dll", "xinput1_3.dll", "xinput9_1_0.dll"}, "xinput1_3.dll"},
        // Loads, but serves no pads.
        {{"kernel32.dll", "xinput9_1_0.dll"}, "xinput9_1_0.dll"},
        {{"no-such-library.dll", "kernel32.dll"}, ""},
    };
    // A name that does not load and a library without the XInput functions are both passed over.
    // When none is left, the name is empty and the pads are null.
    for (const Case& row : cases) {
        const LoadedXInput loaded = load_xinput(row.libraries);
        EXPECT_EQ(loaded.library, row.chosen) << row.libraries.front();
        EXPECT_EQ(loaded.pads != nullptr, !row.chosen.empty()) << row.libraries.front();
    }
}

// The game's first input call finds the pads started and the library loaded.
TEST(SystemXInput, IsLoadedAsTheGameStartsItsPadsBeforeItAsksForInput) {
    const test::Scratch folder;
    const test::ScopedEnv backend("KS_PAD_BACKEND", "xinput"), keyboard("KS_KEYBOARD_PLAYER", "0"),
        config("KS_CONFIG", text_of(folder / "pads.ini"));
    test::Guest guest;
    hid_install({});
    guest.call("nn::hid::SetSupportedNpadStyleSet", std::uint32_t{1});  // starts nothing
    // This fails if anything earlier in the same process loaded the library and kept it.
    ASSERT_EQ(GetModuleHandleA(xinput_libraries[0]), nullptr);
    EXPECT_THAT(test::console_of([&] { guest.call("nn::hid::InitializeNpad"); }),
                HasSubstr("nn::hid: XInput available; keyboard = player 0; buttons by position\n"));
    EXPECT_NE(GetModuleHandleA(xinput_libraries[0]), nullptr);
}

TEST(SystemXInput, AnEmptySlotAnswersNothingAndTakesNoVibration) {
    XInputDevices* pads = system_xinput();
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads, system_xinput());
    // The loop runs one past each end, so that slots -1 and xinput_slot_count must answer as empty
    // ones do.
    for (int slot = -1; slot <= xinput_slot_count; ++slot) {
        EXPECT_EQ(pads->get_state(slot), std::nullopt) << slot;
        EXPECT_FALSE(pads->is_wireless(slot)) << slot;
        pads->set_state(slot, {UINT16_MAX, UINT16_MAX});
    }
}

TEST(SystemXInput, ServesTheBackEndWithEveryPlayerAbsent) {
    // The optional lets the Rig be built while the console is captured and still be used
    // afterwards.
    std::optional<Rig> rig;
    const std::string console = test::console_of(
        [&] { rig.emplace(Switches{.xinput_only = true, .keyboard_player = 0}, system_xinput()); });
    EXPECT_THAT(console, HasSubstr("nn::hid: XInput available; "));
    for (NpadId id = 0; id < player_count; ++id)
        EXPECT_FALSE(rig->hid.hid_npad_connected(id)) << id;
    EXPECT_EQ(rig->controls(), Controls());
}

// The synthetic pad stands in for the library and goes on working beside it.
TEST(SystemXInput, LeavesTheSyntheticPadInCharge) {
    std::optional<Rig> rig;
    const std::string console = test::console_of([&] {
        rig.emplace(
            Switches{.synthetic_pad = true, .keyboard_player = 0, .script = {.sequence = "0:Z"}},
            system_xinput());
    });
    EXPECT_THAT(console, HasSubstr("nn::hid: SYNTHETIC XInput pad on slot 0"));
    EXPECT_TRUE(rig->hid.hid_npad_connected(0));
    // Player 1 stays absent because the synthetic pad takes only slot 0.
    EXPECT_FALSE(rig->hid.hid_npad_connected(1));
    EXPECT_EQ(rig->controls().buttons, mask(Button::a));
}

}  // namespace
}  // namespace ks::input
