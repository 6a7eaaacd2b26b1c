// The hooks that the lifter itself writes calls of, run against the game's shim.
#include <gtest/gtest.h>

#include <bit>

#include "base/text.h"
#include "lifter/lift.h"
#include "linux/game_library.h"
#include "tests/tools/ksbuild/lifter/snippets.h"

namespace ks::game {
namespace {

// test::assembled works on rows with a `code` member and pairs each row with its machine words.
struct Snippet {
    std::string code;
};

lifter::Image image_of(const std::string& code) {
    return test::image_of(test::assembled<Snippet>({{code}}).front().second);
}

// Lifts the image into the folder, with a callback that drops the messages, and then builds the
// library from the files left there. The folder must therefore outlive the build.
Path library_of(const lifter::Image& image, const test::Scratch& folder, bool census) {
    test::must(lifter::eh::lift(image, folder.path(), [](std::string_view) {}, {.census = census}));
    return test::build_game_library(folder.path());
}

TEST(ListedCounters, MoveByTheGameTimeDue) {
    lifter::Image image = image_of(
        "ldr w8, [x19]; add w8, w8, 3; str w8, [x19];"
        "ldr w8, [x19, 4]; sub w8, w8, 1; str w8, [x19, 4];"
        "ldr w8, [x19, 8]; adds w8, w8, 1; str w8, [x19, 8];"
        "ldr w8, [x19, 12]; subs w8, w8, 2; str w8, [x19, 12];"
        "ldr w8, [x19, 16]; add w8, w8, 1; str w8, [x19, 16];"
        "ldr s0, [x19, 20]; fadd s0, s0, s2; str s0, [x19, 20];"
        "fmov s1, 1.0; ldr s0, [x19, 24]; fsub s0, s0, s1; str s0, [x19, 24]");
    // The indexes count instructions, four bytes each, and name the stores. Instruction 14, the
    // store to [x19, 16], is left out on purpose, so that counter has to move at its full rate.
    for (const int store : {2, 5, 8, 11, 17, 21})
        image.counter_sites.insert(test::snippet_entry + 4 * store);
    const test::Scratch scratch;
    const test::GameLibrary library(library_of(image, scratch, false));

    test::Machine machine;
    // The step in s2 of the float counter at [x19, 20].
    machine.context.v[2].f[0] = 10;
    library.call(test::snippet_entry, machine);
    // The call before this loop had no tick and counts as a whole frame. Three updates of half a
    // frame follow: 1 + 3 * 0.5 = 2.5 frames. Integer counters move by whole steps, so the one
    // that adds 3 gets two of them and ends at 6, while the unlisted one moves in all four calls.
    for (int update = 0; update < 3; ++update) {
        library.tick(0.5f);
        library.call(test::snippet_entry, machine);
    }
    // Two and a half frames in four updates; the fifth counter is not listed.
    EXPECT_EQ(std::vector<int>(&machine.memory[0], &machine.memory[5]),
              (std::vector{6, -2, 2, -4, 4}));
    // A step held in a register is scaled with the fraction, 10 * 2.5 = 25. The constant step of
    // 1.0 in the next counter is kept whole like an integer's, which makes two steps and -2.
    EXPECT_EQ(std::bit_cast<float>(machine.memory[5]), 25);
    EXPECT_EQ(std::bit_cast<float>(machine.memory[6]), -2);
}

TEST(Census, ListsEverySiteAndLogsHowItMoves) {
    const test::Scratch scratch;
    // The loop runs its byte store twice in a call, so one site stores to the same field
    // repeatedly within an update. The second site goes through x20, which the test moves between
    // objects.
    const lifter::Image image = image_of(
        "mov w2, 2; 1: ldrb w8, [x19]; sub w8, w8, 100; strb w8, [x19]; subs w2, w2, 1; b.ne 1b;"
        "ldr s0, [x20, 4]; fadd s0, s0, s1; str s0, [x20, 4];"
        "ldr w8, [x19, 16]; add w8, w8, 1; str w8, [x19, 16]");
    const test::GameLibrary library(library_of(image, scratch, true));
    // Store addresses follow from the order of instructions: the byte store is the fourth, at
    // 0x7100000100 + 3 * 4 = 0x710000010c.
    EXPECT_EQ(scratch.read("fps_sites.txt"),
              "# store function load op kind field (lifter/fps; KSBUILD_FPS_CENSUS=1)\n"
              "710000010c 7100000100 7100000104 7100000108 int8-100 [x19 +0]\n"
              "7100000120 7100000100 7100000118 710000011c f32+reg [x20 +4]\n"
              "710000012c 7100000100 7100000124 7100000128 int32+1 [x19 +16]\n");

    const test::ScopedEnv path("KS_FPS_CENSUS_LOG", scratch / "census.txt");
    // The clock names the last store of the snippet, which each call reaches once, so five calls
    // make the five updates of the log.
    const test::ScopedEnv clock("KS_FPS_CENSUS_CLOCK", "710000012c");
    test::Machine machine;
    const std::uint64_t objects = machine.context.x[20];
    // Pairs of an object and the step in s1. The first store to an object has no earlier one to
    // compare with, so the steps 1 and 9 are missing from the log: five stores to two objects
    // leave three steps, from -1 to 0.5.
    const std::pair<int, float> updates[] = {{0, 1}, {0, 0.5f}, {1, 9}, {0, -1}, {0, 0}};
    for (const auto& [object, step] : updates) {
        // Objects lie four bytes apart, so the field at +4 is word 1 of the memory for the first
        // and word 2 for the second, clear of the words the other two sites use.
        machine.context.x[20] = objects + 4 * object;
        machine.context.v[1].f[0] = step;
        library.call(test::snippet_entry, machine);
    }
    // The lines below are views into this string, so it has to stay alive until they are compared.
    const std::string log = scratch.read("census.txt");
    std::vector<std::string_view> lines = split_lines(log);
    // The sites are sorted to make the comparison independent of their order in the log; the
    // heading stays in front.
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines, (std::vector<std::string_view>{
                         "updates 5", "710000010c 10 1 4 5 0 0 9 100 -100 -100",
                         "7100000120 5 2 2 0 1 1 3 0.5 -1 0.5", "710000012c 5 1 4 0 0 0 4 1 1 1"}));
}

}  // namespace
}  // namespace ks::game
