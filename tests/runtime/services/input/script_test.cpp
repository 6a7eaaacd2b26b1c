/*
 * Feeds scripted, timed and recorded input through the pad code and checks what each reading
 * reports. `polls` reads a Rig a number of times and gives one character per reading; since
 * readings move a sequence on, their number and order are part of each expectation. `play`
 * supplies the movie name and draw count that anchored steps wait for, so that a recording can be
 * compared with its replay.
 */
#include <gmock/gmock.h>

#include "services/input/selftest/rig.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::input {
namespace {

using testing::HasSubstr;

Switches scripted(ScriptSwitches script) { return {.xinput_only = true, .script = script}; }

// A character for each poll: the first of A, B, X and Y that is held, or a dot.
std::string polls(Rig& rig, int count) {
    std::string held;
    for (int poll = 0; poll < count; ++poll) {
        // With nothing held, countr_zero gives the width of the type, which the test against 4
        // turns into a dot.
        const std::size_t bit = std::countr_zero(rig.controls().buttons);
        held += bit < 4 ? button_names[bit] : ".";
    }
    return held;
}

TEST(InputSequence, StepsTakeTheirPolls) {
    // A step holds for one poll more than its count, so /2 gives AAA, and for nine without a
    // count. A bad step such as x:y drops all that follow it.
    const std::pair<const char*, std::string> cases[] = {
        {"3:Z/2 0:X/0", "...AAA.B..."},
        {"2: 0:C", "...XXXXXXXXX.."},
        {"@draws:0-5/4 1:Z/1", ".....AA.."},
        {"@draws:1-5/2 0:Z", "......"},
        {"@until:1-5:V/10", "YYYYYYYY..YYYYYYYY..Y"},
        {"@until:0-5/2:V 0:Z/0", "..A.."},
        {"0:Z/0 x:y 0:X", "A....."},
    };
    for (const auto& [sequence, expected] : cases) {
        Rig rig(scripted({.sequence = sequence}));
        EXPECT_EQ(polls(rig, expected.size()), expected) << sequence;
    }
}

TEST(InputSequence, WaitsForEventsAndKeepsItsOwnPace) {
    Rig rig(scripted({.sequence = "@movie 0:Z/1 bad", .polls_per_second = 20}));
    EXPECT_THAT(test::console_of([&] { EXPECT_EQ(polls(rig, 5), "....."); }),
                HasSubstr("input sequence: bad step bad\ninput sequence: 2 steps\n"));
    rig.hid.progress().note_name("movie");
    EXPECT_EQ(polls(rig, 10), "...AAAAA..");
}

TEST(InputSequence, ShutsOutTheKeyboardUnlessAsked) {
    for (const bool live : {false, true}) {
        Rig rig(scripted({.sequence = "0:Z", .with_live_input = live}));
        EXPECT_EQ(rig.with_keys({'X'}).buttons, live ? 3 : 1);
    }
}

TEST(InputSequence, PressesPlusForTheGameButNotForAPanel) {
    Rig rig(scripted({.sequence = "0:Z!"}));
    EXPECT_EQ(rig.controls().buttons, mask(Button::a, Button::plus));
    EXPECT_EQ(rig.hid.hid_read_menu_input(false).buttons, mask(Button::a));
}

TEST(TimedKeys, AreHeldByTheClock) {
    // The press repeats at 2, 5 and 8 s for 150 ms each time, and 3+1.5 holds from 3 s until just
    // before 4.5 s. Nothing after oops counts, or X would be held at 0 ms.
    TimedKeys keys({.press = "!,2,3", .script = "1:Zl 3+1.5:- oops 0+9:X"}, Time());
    const std::pair<Duration, const char*> cases[] = {{0ms, ""},     {1000ms, "Zl"}, {1151ms, ""},
                                                      {2000ms, "!"}, {2150ms, ""},   {4499ms, "-"},
                                                      {4500ms, ""},  {5149ms, "!"},  {8000ms, "!"}};
    for (const auto& [time, letters] : cases)
        EXPECT_EQ(keys.held(Time(time)), keys_of_letters(letters)) << time.count();
}

// A game that takes `loading` polls before its movie, and again before its first scene.
std::string play(Rig& rig, int loading) {
    polls(rig, loading);
    rig.hid.progress().note_name("movie");
    std::string seen = polls(rig, 8);
    polls(rig, loading);
    rig.hid.progress().set_draws(100);
    // The scene's step starts 32 polls after the draw count is set, so skipping 28 leaves four
    // dots before it in the ten kept.
    polls(rig, 28);
    return seen + polls(rig, 10);
}

TEST(InputReplay, FollowsTheAnchorsHoweverLongLoadingTakes) {
    const test::Scratch folder;
    Rig first(
        scripted({.sequence = "@movie 2:Z/1 @draws:100-100/32 0:Xr/2", .record = folder / "r"}));
    const std::string recorded = play(first, 5);
    EXPECT_EQ(recorded, "...AA.......BBB...");
    // A line gives the anchor, the polls since that anchor, the button mask and the left stick: B
    // comes 32 polls after the second anchor and goes at 35.
    EXPECT_THAT(
        folder.read("r"),
        testing::EndsWith(">)\na 0 3 1 0 0\na 0 5 0 0 0\na 1 32 2 32767 0\na 1 35 0 0 0\n"));
    Rig second(scripted({.replay = folder / "r"}));
    EXPECT_EQ(play(second, 90), recorded);
}

// A pad on the first XInput slot that holds B and pushes both sticks.
struct HeldPad : XInputDevices {
    std::optional<XInputState> get_state(int slot) override {
        if (slot != 0)
            return std::nullopt;
        return XInputState{.buttons = 0x1000, .left_x = 1000, .right_x = 2000, .right_y = -3000};
    }
    void set_state(int, Motors) override {}
    bool is_wireless(int) override { return false; }
};

TEST(InputReplay, LeavesTheRightStickToThePlayer) {
    const test::Scratch folder;
    HeldPad pad;
    // The poll number lies far below zero, so X is held even before a movie is named.
    Rig rig({.xinput_only = true,
             .script = {.with_live_input = true, .replay = folder.write("r", "-1000000 4 0 0\n")}},
            &pad);
    EXPECT_EQ(rig.controls(), (Controls{mask(Button::x), {0, 0}, {2000, -3000}}));
}

TEST(InputReplay, ReadsOlderFilesAndRecordsWhenThereIsNone) {
    const test::Scratch folder;
    Rig older(scripted({.replay = folder.write("old", "# 0 1 0 0\n2 4 0 0\nnonsense\n4 8 0 0\n")}));
    // Lines without an anchor count from the movie's name, so loading uses none of them up. The
    // last one, Y, stays held to the end.
    EXPECT_EQ(play(older, 3), "..XXYYYYYYYYYYYYYY");
    Rig missing(scripted({.replay = folder / "none", .record = folder / "new"}));
    EXPECT_THAT(test::console_of([&] { missing.poll(); }), HasSubstr("input replay: cannot open"));
    EXPECT_TRUE(is_file(folder / "new"));
}

}  // namespace
}  // namespace ks::input
