// Input's share of the SDK self-test: the six-axis sensor and the XInput back end, on a pad that
// the test holds as player 2.
#include "core/trace.h"
#include "services/input/input.h"
#include "services/input/selftest/checks.h"
#include "services/input/selftest/rig.h"

namespace ks::input {
namespace {

// Ids count from 0, so this is player 2. TestPad uses the same number as its XInput slot.
constexpr NpadId player = 1;

// Plays the part of the XInput devices: the test sets state and wireless by hand, and sent records
// the motor commands in order, so that a missing or extra one shows up in a comparison.
struct TestPad : XInputDevices {
    std::optional<XInputState> get_state(int slot) override {
        return slot == player ? state : std::nullopt;
    }
    void set_state(int, Motors motors) override { sent.push_back(motors); }
    bool is_wireless(int) override { return wireless; }

    std::optional<XInputState> state;
    bool wireless = false;
    std::vector<Motors> sent;
};

// TestPad is the first base, so it is built before Rig receives the pointer to it and is destroyed
// after the Hid that uses it.
struct XInputRig : TestPad, Rig {
    explicit XInputRig(const char* layout = "")
        : Rig({.layout = layout, .xinput_only = true, .keyboard_player = 0}, this) {}

    // Sets the pad's state, or unplugs it, and waits out the pause between attempts to connect.
    NpadState with(std::optional<XInputState> new_state) {
        state = new_state;
        settle();
        return poll(player);
    }
};

void check_six_axis(Checks& check) {
    XInputRig rig;
    const auto sample = [&] { return rig.hid.six_axis_state({.npad_id = player}); };
    // This has to be read before the pad is first connected, since a record stays readable even
    // after a disconnect.
    const bool empty_at_first = !sample();
    rig.with(XInputState{});
    const SixAxisSensorState first = sample().value_or(SixAxisSensorState{});
    // 50 ms at one sample every 5 ms are 10 samples, which takes the number from 1 to 11. If a
    // sample were missing, the fallback to first would keep the 1 and fail the check.
    rig.clock.sleep(50ms);
    const SixAxisSensorState later = sample().value_or(first);
    rig.with(std::nullopt);
    const SixAxisSensorState kept = sample().value_or(first);
    check(empty_at_first && kept.sampling_number == 11 && kept.motion == Motion{},
          "six-axis state: empty ring copies nothing, last record kept after disconnect, record at "
          "rest");
    check(first.sampling_number == 1 && later.sampling_number == 11 &&
              later.motion == Motion{{0, 0, -1}, {0, 0, 0}},
          "six-axis at rest: 1 G along -z, no rotation, a sample every 5 ms");
}

void check_connection(Checks& check) {
    XInputRig rig;
    // Unplugs the pad and plugs it in again, so that the new kind of connection is noticed. If the
    // pad does not go away first, the result is absent, which matches none of the expected values.
    const auto attributes = [&](bool wireless) {
        rig.wireless = wireless;
        const bool gone = rig.with(std::nullopt).attributes == NpadAttributes::absent &&
                          !rig.hid.hid_npad_connected(player);
        return gone ? rig.with(XInputState{}).attributes : NpadAttributes::absent;
    };
    check(attributes(false) == NpadAttributes::wired &&
              attributes(true) == NpadAttributes::wireless &&
              attributes(false) == NpadAttributes::wired,
          "XInput: empty slot, wired, wireless, wired again");

    // Position 0 asks for 0.5 and 0.25, which gives 32767 and 16383 of 65535. The second call
    // raises neither maximum, so nothing is sent. The third raises the high side to 1.5, capped at
    // 65535, while the low side keeps position 0's 0.5. The drop sends the zeros.
    rig.vibrate(player, 0, 0.5f, 0.25f);
    rig.vibrate(player, 1, 0.25f, 0.25f);
    rig.vibrate(player, 1, 0, 1.5f);
    rig.hid.drop_pad(player);
    check(rig.sent == std::vector<Motors>{{32767, 16383}, {32767, 65535}, {0, 0}},
          "XInput: the larger amplitude wins, an unchanged pair is not sent, a drop stops it");
    // The pad is still plugged in here, so its absence comes from the drop alone.
    check(rig.poll(player).attributes == NpadAttributes::absent &&
              rig.with(XInputState{.buttons = 1}).attributes == NpadAttributes::wired,
          "XInput: a dropped pad is absent until a button is pressed");
}

// `expected` has, for each of XInput's bits, the Pro button's bit as a hex digit.
void check_buttons(Checks& check, const char* layout, std::string_view expected) {
    XInputRig rig(layout);
    std::string found;
    for (int bit = 0; bit < 16; ++bit) {
        // One XInput bit is pressed at a time. Anything but exactly one resulting button becomes
        // "-", as for bits 10 and 11, which stand for no button.
        const Buttons buttons = rig.with(XInputState(1 << bit)).controls.buttons;
        found +=
            std::has_single_bit(buttons) ? fmt::format("{:x}", std::countr_zero(buttons)) : "-";
    }
    // The expected digits leave out only 8 and 9, so all bits together must give 0xFFFF without
    // those two, which is 0xFCFF.
    check(found == expected && rig.with(XInputState(0xFFFF)).controls.buttons == 0xFCFF,
          fmt::format("XInput: the 14 buttons by {}", layout));
}

void check_axes(Checks& check) {
    XInputRig rig;
    const auto controls = [&](XInputState state) { return rig.with(state).controls; };
    check(controls({0, 84, 84}).buttons == 0 && controls({0, 85, 0}).buttons == mask(Button::zl) &&
              controls({0, 255, 85}).buttons == mask(Button::zl, Button::zr),
          "XInput: triggers count from 85");
    // The lowest raw value, -32768, is cut to -32767 so that both directions reach equally far.
    // 0x830000 is bits 16, 17 and 23, for left stick left, left stick up and right stick down; the
    // 16383 stays one short of a direction bit.
    check(controls({0, 0, 0, -12345, 4321, 777, -9999}) ==
                  Controls{0, {-12345, 4321}, {777, -9999}} &&
              controls({0, 0, 0, -32768, 32767, 16383, -16384}) ==
                  Controls{0x830000, {-32767, 32767}, {16383, -16384}},
          "XInput: sticks, and their direction bits from 16384");
}

}  // namespace

int hid_sixaxis_selftest(Ctx&) {
    Checks check([](bool passed, std::string_view description) {
        core::buffered_printf("  hid: %s: %s\n", description, passed ? "ok" : "FAILED");
    });
    check_six_axis(check);
    check_connection(check);
    // The two layouts differ in the last four digits, the face buttons: XInput's A gives bit 1 by
    // position and bit 0 by label.
    check_buttons(check, "position", "dfceab4567--1032");
    check_buttons(check, "label", "dfceab4567--0123");
    check_axes(check);
    // The result is the number of failed checks, so 0 means success.
    return check.failed();
}

}  // namespace ks::input
