/*
 * Checks when the pads load the XInput library, how often, and what the console then reports. Each
 * case gives Hid a loader that counts its calls and returns a library with no pad connected, with
 * a manual clock and virtual keys in place of the machine's own. The second test gives no loader
 * at all and expects the start to carry on without pads.
 */
#include <gmock/gmock.h>

#include "services/input/selftest/rig.h"
#include "tests/runtime/support/guest.h"

namespace ks::input {
namespace {

using testing::HasSubstr;

struct NoPads : XInputDevices {
    std::optional<XInputState> get_state(int) override { return std::nullopt; }
    void set_state(int, Motors) override {}
    bool is_wireless(int) override { return false; }
};

// XInput is there when the pads start, whichever back end serves them, so that it can take over
// when SDL cannot start; the synthetic pad stands in for it.
TEST(HidStart, LoadsXInputAsThePadsStartUnlessTheSyntheticPadStandsIn) {
    struct Case {
        const char* what;
        Switches switches;
        bool loads;
        const char* said;
    };
    const Case cases[] = {
        {"SDL", {.keyboard_player = 0, .virtual_devices_only = true}, true, "through SDL3"},
        {"XInput", {.xinput_only = true, .keyboard_player = 0}, true, "nn::hid: XInput available"},
        {"synthetic",
         {.synthetic_pad = true, .keyboard_player = 0, .script = {.sequence = "0:Z"}},
         false,
         "SYNTHETIC XInput pad"},
    };
    for (const Case& row : cases) {
        // These are declared ahead of `hid`, which is handed references to them, so that they
        // outlive it.
        NoPads library;
        int loads = 0;
        ManualClock clock;
        VirtualKeys keys;
        Hid hid(row.switches, {.keys = keys, .clock = clock, .load_xinput = [&] {
                                   ++loads;
                                   return &library;
                               }});
        // Building a Hid must not load anything; only the start may.
        EXPECT_EQ(loads, 0) << row.what;
        const std::string console = test::console_of([&] { hid.nn_hid_start(); });
        EXPECT_EQ(loads, row.loads ? 1 : 0) << row.what;
        EXPECT_THAT(console, HasSubstr(row.said)) << row.what;
        // Neither a second start nor a reading may load the library again, or load it at all for
        // the synthetic pad.
        hid.nn_hid_start();
        hid.full_key_state(0);
        EXPECT_EQ(loads, row.loads ? 1 : 0) << row.what;
    }
}

TEST(HidStart, NamesAMissingXInputLibrary) {
    ManualClock clock;
    VirtualKeys keys;
    Hid hid({.xinput_only = true, .keyboard_player = 0}, {.keys = keys, .clock = clock});
    EXPECT_THAT(test::console_of([&] { hid.nn_hid_start(); }),
                HasSubstr("nn::hid: XInput NOT available (no pads); keyboard = player 0; buttons "
                          "by position\n"));
    // Not even id 0 is connected, although the console names the keyboard as player 0.
    for (NpadId id = 0; id < player_count; ++id)
        EXPECT_FALSE(hid.hid_npad_connected(id)) << id;
}

}  // namespace
}  // namespace ks::input
