// KS_PAD_SELFTEST: SDL's virtual joysticks and a virtual keyboard, through a settings file of the
// test's own, to the states that the game would get.
#include <numbers>

#include "core/trace.h"
#include "services/input/input.h"
#include "services/input/selftest/checks.h"
#include "services/input/selftest/rig.h"

namespace ks::input {
namespace {

using enum Button;

constexpr int lowest = SDL_JOYSTICK_AXIS_MIN, highest = SDL_JOYSTICK_AXIS_MAX;
// A pushed stick also sets a direction bit among the buttons, so checks that compare whole
// Controls have to expect it.
constexpr Buttons left_stick_up = 1 << 17;

// Holds the button for exactly one poll. The release is not polled here, so the input chain learns
// of it at the next poll, whoever makes it.
Buttons pressing(Rig& rig, VirtualPad& pad, int button, NpadId id = 0) {
    pad.set_button(button, true);
    const Buttons buttons = rig.controls(id).buttons;
    pad.set_button(button, false);
    return buttons;
}

// The axes stay where they are put, so a later check has to centre them itself. SDL's y grows
// downwards, while the resulting stick's y grows upwards.
Controls pushing(Rig& rig, VirtualPad& pad, int x_travel, int y_travel) {
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, x_travel);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTY, y_travel);
    return rig.controls();
}

// Presses the button once for each player and requires a reaction from the given one alone. With
// no_player, all of them must stay at zero.
bool drives(Rig& rig, VirtualPad& pad, int player) {
    for (int id = 0; id < player_count; ++id) {
        if ((pressing(rig, pad, SDL_GAMEPAD_BUTTON_EAST, id) != 0) != (id == player))
            return false;
    }
    return true;
}

void check_first_run(Rig& rig, Checks& check) {
    // The rig's constructor has already started the chain, and this group begins with an empty
    // folder, so the file found here is the one that the start wrote.
    const std::string text = read_text(rig.hid.config().path()).value_or("");
    check(text.contains("layout = auto") && text.contains("[keyboard]"),
          "the first run writes a documented default file");
    // The two polls ask different players, yet the number must go up by one, so the numbering is
    // not kept separately for each player.
    const NpadState first = rig.poll(), second = rig.poll(1);
    check(!rig.hid.hid_npad_connected(0) && first.attributes == NpadAttributes::absent &&
              second.sampling_number == first.sampling_number + 1,
          "without a device nobody is connected, and answers are numbered");
}

void check_gamepad(Rig& rig, Checks& check) {
    VirtualPad pad("Test pad");
    check(rig.poll().attributes == NpadAttributes::wired && pad.player_index() == 0 &&
              pad.light() == std::array<std::uint8_t, 3>{0, 80, 255},
          "a gamepad becomes player 1, with its index and light");

    // In SDL's order.
    constexpr Buttons by_position[] = {mask(b),       mask(a),    mask(y),    mask(x),
                                       mask(minus),   0,          mask(plus), mask(stick_l),
                                       mask(stick_r), mask(l),    mask(r),    mask(up),
                                       mask(down),    mask(left), mask(right)};
    // Counts along with the table, as all_of visits the entries in order. The 0 at index 5 is
    // SDL's Guide button, which must press nothing.
    int button = 0;
    check(std::ranges::all_of(by_position,
                              [&](Buttons bit) { return pressing(rig, pad, button++) == bit; }),
          "each button gives its Pro button, by position");

    // The raw axis of a trigger runs from lowest at rest to highest when fully pulled, so travel
    // is a share of that whole span. The two values used below put the threshold between 30.5% and
    // 33.6%.
    const auto pulling = [&](double travel) {
        pad.set_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, lowest + travel * (highest - lowest));
        return rig.controls().buttons;
    };
    check(pulling(0.336) == mask(zl) && pulling(0.305) == 0, "a trigger counts from its threshold");

    check(pushing(rig, pad, 2500, 0).left == Stick{}, "a stick in the dead zone is centred");
    // Half of the raw range gives less than half of the result, because the dead zone is taken off
    // before the rest is scaled. The tolerance of 1 leaves room for rounding.
    check(std::abs(pushing(rig, pad, 16384, 0).left.x - 14895) <= 1,
          "half a push is measured between the zones");
    // SDL reports up as negative, and its lowest value is one further from zero than its highest.
    // The result is turned round and stops at full_travel.
    check(pushing(rig, pad, 0, lowest) == Controls{left_stick_up, {0, full_travel}, {}},
          "up is positive, and also a button");
    // Each part is 32767 divided by the square root of 2, about 23170, so the length of the push
    // stays 32767.
    check(pushing(rig, pad, lowest, lowest).left == Stick{-23170, 23170},
          "a corner is no further than a straight push");

    // The stick is still in the corner from the check before, so empty controls can only come from
    // the lost focus.
    rig.keys.focus = false;
    check(rig.controls() == Controls{} && rig.hid.hid_npad_connected(0),
          "without focus the pad is there but does nothing");
}

void check_motion_and_rumble(Rig& rig, Checks& check) {
    VirtualPad pad("Test pad");
    // This poll lets the pad become player 1 before its sensors are set, and the one after that
    // brings the new values in.
    rig.poll();
    // As SDL reports a pad at rest, and one turning a half, one and two rounds a second about
    // SDL's x, y and z.
    constexpr float pi = std::numbers::pi_v<float>;
    pad.set_sensor(SDL_SENSOR_ACCEL, {0, SDL_STANDARD_GRAVITY, 0});
    // The rates are in radians a second, so they amount to 0.5, 1 and 2 revolutions. Three
    // different sizes make two swapped axes visible in the result.
    pad.set_sensor(SDL_SENSOR_GYRO, {pi, 2 * pi, 4 * pi});
    rig.poll();
    const auto state = rig.hid.six_axis_state({});
    check(state && state->motion == Motion{{0, 0, -1}, {-0.5f, 2, 1}},
          "motion arrives on the console's axes, in G and revolutions a second");

    rig.vibrate(0, 0, 0.5f, 0.25f);
    check(pad.motors() == Motors{32767, 16383}, "vibration reaches the motors");
    // The motors are read once straight away, when they must still have the old values, and once
    // after settling. By then the low side is the larger of 0.5 and 0.1, and the high side is 1.5,
    // capped at 65535.
    rig.vibrate(0, 1, 0.1f, 1.5f);
    const Motors at_once = pad.motors();
    rig.settle();
    check(at_once == Motors{32767, 16383} && pad.motors() == Motors{32767, 65535},
          "a quick change follows later, and the stronger side wins");
    // Both positions have to be set to zero, because the stronger one decides. No time passes
    // before the motors are read, so a stop must not be held back like the change above.
    rig.vibrate(0, 0, 0, 0);
    rig.vibrate(0, 1, 0, 0);
    check(!pad.motors().running(), "a stop is sent at once");

    // The press that brings a dropped pad back is not swallowed: it must already arrive as the A
    // button.
    rig.vibrate(0, 0, 1, 1);
    rig.hid.drop_pad(0);
    check(!pad.motors().running() && !rig.hid.hid_npad_connected(0) &&
              pressing(rig, pad, SDL_GAMEPAD_BUTTON_EAST) == mask(a),
          "a dropped pad is still and absent until a button is pressed");

    // The section is found by the device's GUID, and the same request that ran the motors before
    // must now leave them still.
    rig.save_settings(fmt::format("[device {}]\nrumble = off\n", pad.guid()));
    rig.vibrate(0, 0, 1, 1);
    check(!pad.motors().running(), "rumble = off keeps a device still");
}

void check_mapping(Rig& rig, Checks& check) {
    VirtualPad pad("Test pad");
    // These settings are shared by the three checks that follow, each of which looks at different
    // lines of them.
    rig.save_settings(
        fmt::format("[device {}]\nmap.PLUS = north, button14\nmap.X = none\n"
                    "axis.RX = leftx\ninvert.LY = on\n[general]\nlayout = labels\n",
                    pad.guid()));
    // By position the south button gives B, as check_gamepad expects, so an A here shows that the
    // new layout is in use.
    check(pressing(rig, pad, SDL_GAMEPAD_BUTTON_SOUTH) == mask(a) &&
              rig.hid.prompts().pad_faces_by_label(),
          "an edited file is picked up: layout = labels");
    // A source named in map. gains the mapped button and keeps its usual one: north is still Y,
    // and raw button 14, SDL's right on the pad, is still right. West would be X by label, but
    // none removes it.
    check(pressing(rig, pad, SDL_GAMEPAD_BUTTON_NORTH) == mask(plus, y) &&
              pressing(rig, pad, 14) == mask(plus, right) &&
              pressing(rig, pad, SDL_GAMEPAD_BUTTON_WEST) == 0,
          "map. gives a button named and raw sources, or none");
    check(pushing(rig, pad, highest, 0).right.x == full_travel &&
              pushing(rig, pad, 0, lowest).left.y == -full_travel,
          "axis. and invert. move and flip an axis");
    // The whole file is replaced, so the device's mapping is gone as well.
    rig.save_settings("[general]\ninput = keyboard\n");
    check(!rig.hid.hid_npad_connected(0), "input = keyboard hides the pads");
}

void check_players(Rig& rig, Checks& check) {
    // One pad more than there are players. The optionals let a pad be unplugged with reset and
    // plugged in again with emplace.
    std::array<std::optional<VirtualPad>, player_count + 1> pads;
    const auto plug = [&](int index) {
        // The name depends only on the index, so a pad that is plugged in again comes back under
        // its old name.
        pads[index].emplace(fmt::format("Test pad {}", index + 1));
        rig.settle();
    };
    bool in_order = true;
    for (int index = 0; index < player_count; ++index) {
        plug(index);
        in_order &= drives(rig, *pads[index], index) && pads[index]->player_index() == index;
    }
    check(in_order, "eight pads become players 1 to 8");
    plug(8);
    check(drives(rig, *pads[8], no_player), "a ninth pad drives nobody");

    pads[2].reset();
    pads[5].reset();
    pads[8].reset();
    // Pads 3, 6 and 9 are gone now, which leaves the places of players 3 and 6 free.
    rig.settle();
    check(rig.poll(2).attributes == NpadAttributes::absent, "an unplugged pad's player is absent");
    // Pad 6 comes back first, while the lower place of player 3 is also free, so taking its own
    // place again shows that it was remembered. Pad 9 then gets player 3.
    plug(5);
    plug(8);
    check(drives(rig, *pads[5], 5) && drives(rig, *pads[8], 2),
          "a pad returns to its old player, and a new one takes the first that is free");

    pads[0].reset();
    rig.settle();
    // The press that moves the pad must itself reach player 1, and after that the pad drives
    // nobody else.
    check(pressing(rig, *pads[1], SDL_GAMEPAD_BUTTON_EAST) == mask(a) && drives(rig, *pads[1], 0),
          "while player 1 has no pad, a button press moves one there");

    // Pad 4 was player 4 until now, so the file has to override the places already given.
    rig.save_settings(fmt::format("[players]\nplayer1 = {}\nplayer2 = none\n", pads[3]->guid()));
    check(drives(rig, *pads[3], 0) && !rig.hid.hid_npad_connected(1),
          "[players] seats a device and keeps a player empty");
}

void check_raw_joystick(Rig& rig, Checks& check) {
    VirtualPad stick("Test stick", {.gamepad = false});
    // Without a mapping nothing tells a trigger from a stick, and a trigger may rest at the end of
    // its axis. All axes start there, and none may count as pushed.
    for (int axis = 0; axis < SDL_GAMEPAD_AXIS_COUNT; ++axis)
        stick.set_axis(axis, lowest);
    rig.settle();
    check(rig.hid.hid_npad_connected(0) && rig.controls() == Controls{},
          "a joystick without a mapping plays, and axes that rest at one end push nothing");
    // Passing through the centre once makes the axes count, which is why the same stick can be
    // pushed right after.
    pushing(rig, stick, 0, 0);
    check(pushing(rig, stick, highest, 0).left.x == full_travel, "an axis counts once centred");
    pushing(rig, stick, 0, 0);
    // The hat stays turned while button 9 is pressed, so both its directions appear in the result
    // along with plus.
    stick.set_hat(SDL_HAT_LEFTUP);
    check(pressing(rig, stick, 9) == mask(plus, left, up), "its buttons and hat are guessed");
}

// The motion is handed over once and then cleared, so it acts for this one poll, and a later poll
// sees a still mouse.
Stick moving_mouse(Rig& rig, float to_right, float downwards) {
    rig.keys.motion = {to_right, downwards};
    return rig.controls().right;
}

void check_keyboard(Rig& rig, Checks& check) {
    check(rig.poll().attributes == NpadAttributes::wired, "the keyboard alone is a wired pad");
    bool exact = true;
    for (std::size_t slot = 0; slot < button_count; ++slot) {
        // A slot may have fewer keys than places for them; the empty places are skipped. Each key
        // is held alone, so it must give its own button and no other.
        for (const Key code : key_slots[slot].default_keys)
            exact &= code == key::none || rig.with_keys({code}).buttons == mask(Button(slot));
    }
    check(exact, "each key of the default file gives its button");
    // Two keys at once give 23170 on each axis, no further in total than one key. Walking pace is
    // two fifths of the way, 13106, too little for a direction bit.
    check(rig.with_keys({'W'}) == Controls{left_stick_up, {0, full_travel}, {}} &&
              rig.with_keys({'W', 'D'}).left == Stick{23170, 23170} &&
              rig.with_keys({'W', key::left_ctrl}) == Controls{0, {0, 13106}, {}} &&
              rig.with_keys({'J', 'K'}).right == Stick{-23170, -23170},
          "keys push the sticks straight, diagonally and at walking pace");
    // A movement of 6 in one 20 ms frame gives a quarter of the full push, 8191. Moving the mouse
    // down gives a negative y.
    check(moving_mouse(rig, 6, 0) == Stick{8191, 0} && moving_mouse(rig, 0, 6) == Stick{0, -8191} &&
              moving_mouse(rig, 0, 0) == Stick{},
          "the speed of the mouse pushes the right stick");

    rig.save_settings(
        "[keyboard]\nX = U\nZR = MOUSE5, O\nWALK = none\nmouse_invert_y = on\n"
        "mouse_sensitivity = 2.0\n");
    // Mouse1 is not in the new list for ZR and must give nothing. Control no longer slows W down,
    // and the doubled sensitivity turns the quarter push into a half, 16383, now upwards.
    check(rig.with_keys({key::mouse1}).buttons == 0 &&
              rig.with_keys({'U', key::mouse5}).buttons == mask(x, zr) &&
              rig.with_keys({'O'}).buttons == mask(zr) &&
              rig.with_keys({'W', key::left_ctrl}).left.y == full_travel &&
              moving_mouse(rig, 0, 6) == Stick{0, 16383},
          "keys and mouse follow an edited file");
}

void check_keyboard_with_pad(Rig& rig, Checks& check) {
    VirtualPad pad("Test pad");
    // Both keys stay down through the next two checks, since only with_keys and the reset below
    // let go of them.
    rig.keys.down[key::space] = rig.keys.down['W'] = true;
    check(pressing(rig, pad, SDL_GAMEPAD_BUTTON_EAST) == (mask(a, b) | left_stick_up),
          "a pad and the keyboard share player 1");
    // W pushes up all the time. It must not mix with the pad's push to the right, and must work
    // again once the pad's stick is centred.
    check(pushing(rig, pad, highest, 0).left == Stick{full_travel, 0} &&
              pushing(rig, pad, 0, 0).left == Stick{0, full_travel},
          "the pad's stick wins while it is pushed");
    rig.keys.down.reset();
    // A press on the pad gives it the camera first. A movement of 3 is then too slow to take it
    // over and 20 is enough, after which 3 moves the camera too. The order of the three calls
    // matters.
    pressing(rig, pad, SDL_GAMEPAD_BUTTON_EAST);
    check(moving_mouse(rig, 3, 0).x == 0 && moving_mouse(rig, 20, 0).x > 0 &&
              moving_mouse(rig, 3, 0).x > 0,
          "only a brisk mouse takes the camera from the pad");
}

void check_keyboard_for_nobody(Rig& rig, Checks& check) {
    VirtualPad pad("Test pad");
    rig.settle();
    // The same two keys acted for player 1 in the group before; here only the pad may.
    check(rig.with_keys({'W', key::space}) == Controls{} &&
              pressing(rig, pad, SDL_GAMEPAD_BUTTON_EAST) == mask(a),
          "[keyboard] player = none leaves player 1 to the pad alone");
}

// With a keyboard_player of 0 the keyboard plays for nobody, so a group sees its pads alone. An
// empty optional leaves the choice to the settings file.
struct Group {
    void (*run)(Rig&, Checks&);
    std::optional<std::int64_t> keyboard_player = 0;
    std::string_view settings;  // the file that the group starts with, if any
};

constexpr Group groups[] = {
    {.run = check_first_run},
    {.run = check_gamepad},
    {.run = check_motion_and_rumble},
    {.run = check_mapping},
    {.run = check_players},
    {.run = check_raw_joystick},
    {.run = check_keyboard, .keyboard_player = std::nullopt},
    {.run = check_keyboard_with_pad, .keyboard_player = std::nullopt},
    {.run = check_keyboard_for_nobody,
     .keyboard_player = std::nullopt,
     .settings = "[keyboard]\nplayer = none\n"},
};

Result<> run_groups(Checks& check) {
    for (const Group& group : groups) {
        // Each group gets its own folder and rig, so settings, places and time do not carry over.
        // The folder is declared first and therefore outlives the rig that works in it.
        const TempFolder folder = KS_TRY(TempFolder::create("ks_pad_selftest"));
        // Without settings no file is written at all, which check_first_run depends on.
        if (!group.settings.empty())
            KS_TRY(write_text(folder / "controllers.ini", group.settings));
        Rig rig({.pad_config_path = folder / "controllers.ini",
                 .keyboard_player = group.keyboard_player});
        // A failure here leaves the function, so the remaining groups do not run.
        if (!rig.hid.sdl_pads().pad_sdl_init())
            return fail("SDL starts without video");
        group.run(rig, check);
    }
    return {};
}

}  // namespace

int pad_selftest_main() {
    Checks check([](bool passed, std::string_view description) {
        core::buffered_printf("%s  %s\n", passed ? "PASS" : "FAIL", description);
    });
    // An error that stops the groups counts as a failed check, so a run that was cut short cannot
    // end as passed.
    if (const Result<> ran = run_groups(check); !ran)
        check(false, ran.error());
    core::buffered_printf("pad self-test: %d passed, %d failed\nPAD SELFTEST %s (%d/%d)\n",
                          check.passed(), check.failed(), check.failed() == 0 ? "PASSED" : "FAILED",
                          check.passed(), check.passed() + check.failed());
    return check.failed();
}

}  // namespace ks::input
