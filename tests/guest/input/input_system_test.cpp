/*
 * Runs guest programs against each source of pad input and compares what they print. A key
 * sequence, the synthetic pad and a recording all drive pads.cpp and must give the same text, so
 * the sources are held to one another. The SDL test instead preloads a virtual pad that reacts to
 * the guest's rumble, and the last test starts the host's own pad modes without a game.
 */
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"
#include "tests/support/desktop/desktop.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

GuestProgram program() { return GuestProgram({"tests/guest/input/testdata/pads.cpp"}); }

// Z is button 1 and is down for polls 3 and 4; Sl gives 10200 with the stick fully left for polls
// 7 to 9.
constexpr const char* sequence = "2:Z/1 1:Sl/2";
constexpr const char* expected =
    "styles 0 1\nsample 3 touches 0 handheld 0 gravity -1\n"
    "3: 1 0\n5: 0 0\n7: 10200 -32767\n10: 0 0\n";

TEST(GuestInput, ASequenceIsPlayedWithDamagedSettings) {
    const GuestRun run = program().run(
        {.environment = {{"KS_SEQ", sequence}}, .prepare = [](const Scratch& folder) {
             // Neither the broken first line nor the unknown key may change how the sequence is
             // played.
             folder.write("config/controllers.ini", "\xFF[[\n[keyboard]\nA = banana\n");
         }});
    EXPECT_EQ(run.printed(), expected);
    EXPECT_THAT(run.output, HasSubstr("[keyboard] A: unknown key \"banana\" (ignored)"));
}

TEST(GuestInput, TheSyntheticPadGivesTheSameAndVibrates) {
    const GuestRun run =
        program().run({.environment = {{"KS_SEQ", sequence}, {"KS_XINPUT_SYNTH", "1"}}});
    EXPECT_EQ(run.printed(), expected);
    // Two presses and two releases make the 4 changes. The guest sends a vibration at each of its
    // 12 polls, but only the start and the stop reach the motors; 0.5 of 65535 is cut to 32767.
    EXPECT_THAT(run.output,
                HasSubstr("4 state changes, 2 XInputSetState calls (vibration), largest "
                          "motor values left 32767 right 0 of 65535, last left 0"));
}

// Without a movie, the first poll is number -999,999.
TEST(GuestInput, ARecordingIsReplayed) {
    const GuestRun run = program().run(
        {.environment = {{"KS_PLAY", "played.rec"}}, .prepare = [](const Scratch& folder) {
             // Poll 1 is -999999, so -999997 is poll 3 and -999990 is poll 10. The file has only
             // 200 for the third change: the 10000 in the expected text comes from the stick.
             folder.write("build/run/played.rec",
                          "-999997 1 0 0\n-999995 0 0 0\n-999993 200 -32767 0\n-999990 0 0 0\n");
         }});
    EXPECT_EQ(run.printed(), expected);
}

// Real input counts only while the window has the focus, so this one needs a desktop.
TEST(GuestInput, AnSdlPadIsReadRumbledAndUnplugged) {
    const GuestProgram guest({"tests/guest/input/testdata/live_pad.cpp"});
    Desktop desktop(1280, 720);
    // Declared after `guest` and `desktop`, because the future's destructor waits for the run,
    // which uses both.
    auto running = std::async(std::launch::async, [&] {
        const Path pad = build_folder() / "tests/guest/input/preload/libanswering_pad.so";
        return guest.run({.environment = {{"LD_PRELOAD", pad},
                                          {"KS_KEYBOARD_PLAYER", "2"},
                                          {"SDL_VIDEO_DRIVER", "x11"},
                                          {"DISPLAY", desktop.name()}}});
    });
    desktop.find_window("Kestrel");
    // The key is never released, so the guest's polling cannot miss it.
    desktop.xdotool({"keydown", "space"});

    const GuestRun run = running.get();
    EXPECT_EQ(run.printed(),
              "player 2: buttons 2 left 0 0 right 0 0 attributes 3\n"
              "player 1: buttons 10001 left -32767 0 right 0 0 attributes 3\n"
              "player 1: buttons 802200 left 0 0 right 0 -32767 attributes 3\n"
              "gravity 0 0 -1 turn -1\n"
              "player 1: buttons 0 left 0 0 right 0 0 attributes 0\n"
              "styles 0\n");
    EXPECT_THAT(run.output, testing::ContainsRegex("pad: motors 32767 16383\n.*pad: motors 0 0\n"));
}

TEST(GuestInput, ThePadModesRunInPlaceOfTheGame) {
    const Scratch folder;
    const Command host{.program = program().work_folder() / "build/kestrel-game",
                       .environment = {{"KS_DATA", folder.path()}},
                       .folder = folder.path()};
    // Each run adds its arguments to a copy, so `host` stays without any.
    EXPECT_EQ(run_captured(Command(host).add("--pad-map", "9")).code, 2);
    EXPECT_THAT(output_of(Command(host).add("--pad-test", "--seconds", "0.1")),
                HasSubstr("Stops by itself."));
    EXPECT_TRUE(is_file(folder / "config/controllers.ini"));
    Command selftest = host;
    selftest.environment["KS_PAD_SELFTEST"] = "1";
    EXPECT_THAT(output_of(selftest), HasSubstr("PAD SELFTEST PASSED"));
}

}  // namespace
}  // namespace ks::test
