#include "games/orrin/ksbuild/post_lift.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "games/orrin/ksbuild/sites/counters.h"
#include "games/orrin/ksbuild/sites/smoothings.h"
#include "games/orrin/ksbuild/sites/ultrawide.h"
#include "lifter/lift.h"
#include "linux/game_library.h"
#include "setup/build_steps.h"
#include "stand_in_game.h"

namespace ks::game {
namespace {

using test::GameLibrary;
using test::must;
using test::StandInGame;

// A smoothing moves x to x + (target - x) * rate, so one frame leaves 3/4 of the gap. From 0 the
// gap goes 8, 6, 4.5, 3.375, 2.53125.
constexpr float rate = 0.25f, target = 8;

void ignore(std::string_view) {}

void lift_unchanged(Bytes file, const Path& folder) {
    must(lifter::eh::lift(must(lifter::load_image(std::move(file))), folder, ignore));
}

// Keyed by name, so comparing two results also finds a file that was added or lost.
std::map<std::string, std::string> files_in(const Path& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : must(list_folder(folder)))
        files[name] = must(read_text(folder / name));
    return files;
}

// Every vector register holds the rate, but for the smoothings' target.
struct Machine : test::Machine {
    Machine() {
        for (V128& v : context.v)
            v.f[0] = rate;
        context.v[StandInGame::target_register].f[0] = target;
    }

    float float_at(std::size_t index) const { return std::bit_cast<float>(memory[index]); }

    // Compared as bytes, registers and memory together, so a NaN equals the same NaN, which a
    // float comparison would deny.
    std::string state() const {
        return std::string(reinterpret_cast<const char*>(this), sizeof(test::Machine));
    }
};

void expect_same_behaviour(const GameLibrary& original, const GameLibrary& rewritten,
                           const std::set<Address>& functions) {
    for (const Address function : functions) {
        Machine machine;
        // Both runs reset and use the one object, so a pointer into the machine has the same value
        // in both states.
        const auto state_after = [&](const GameLibrary& library) {
            std::construct_at(&machine);
            std::ranges::fill(machine.memory, std::bit_cast<std::uint32_t>(0.1f));
            library.call(function, machine);
            return machine.state();
        };
        EXPECT_TRUE(state_after(original) == state_after(rewritten)) << std::hex << function;
    }
}

// Updates that are not one frame long, against the original's four frames.
void expect_game_time_is_followed(const GameLibrary& original, const GameLibrary& rewritten) {
    // A set, because a function may have several rows: calling it once per row would advance its
    // counters more than once a frame.
    std::set<Address> functions;
    for (const CounterRow& row : frame_counter_sites)
        functions.insert(row.function);
    for (const SmoothingRow& row : smoothing_sites)
        functions.insert(row.function);
    Machine expected, actual;
    for (const Address function : functions) {
        for (int frame = 0; frame < 4; ++frame)
            original.call(function, expected);
    }
    // The lengths add up to 1 + 0.25 + 0.5 + 2.25 = 4 frames, so the fractions have to be carried
    // from one update to the next for integer counters to come out equal.
    for (const float frames : {1.0f, 0.25f, 0.5f, 2.25f}) {
        rewritten.tick(frames);
        for (const Address function : functions)
            rewritten.call(function, actual);
    }
    for (std::size_t i = 0; i < std::size(frame_counter_sites); ++i) {
        const std::size_t at = StandInGame::counter_words + i;
        // Without this, a counter that neither library ever touched would pass as 0 == 0.
        EXPECT_NE(expected.memory[at], 0U);
        EXPECT_EQ(actual.memory[at], expected.memory[at]) << "counter " << i;
    }
    // Four frames from 0 give 8 - 8 * 0.75^4 = 5.46875. The tolerance is for the fractional
    // updates, whose powers of 0.75 are rounded.
    for (std::size_t i = 0; i < std::size(smoothing_sites); ++i) {
        EXPECT_NEAR(actual.float_at(StandInGame::smoothing_words + i),
                    target - target * std::pow(1 - rate, 4), 1e-5)
            << "smoothing " << i;
    }
}

// Two updates of one frame, then one of two frames in which the function runs twice.
void expect_repeated_smoothing_is_scaled(const GameLibrary& rewritten) {
    const Address function = smoothing_sites[0].function;
    Machine machine;
    for (const float frames : {1.0f, 1.0f, 2.0f}) {
        rewritten.tick(frames);
        rewritten.call(function, machine);
    }
    // The second call within the two-frame update counts in full again, which makes 1 + 1 + 2 + 2
    // = 6 frames and a value near 6.57617.
    rewritten.call(function, machine);
    EXPECT_NEAR(machine.float_at(StandInGame::smoothing_words),
                target - target * std::pow(1 - rate, 6), 1e-5);
}

void expect_width_is_followed(const Path& library) {
    // Set before the library is loaded and kept until the calls are done, which is why this check
    // takes a path and not a loaded library.
    const test::ScopedEnv width("VANTORS_UW_WIDTH", "2560");
    const GameLibrary wide(library);
    Machine machine;
    machine.context.v[1].f[0] = 2560;
    for (const Address function : StandInGame::width_functions)
        wide.call(function, machine);
    const std::span widths = std::span(machine.memory).subspan(StandInGame::width_words);
    EXPECT_EQ(std::ranges::count(widths, 2560U), 5 + 1);
    EXPECT_EQ(std::ranges::count(widths, 1280U), 4);
    EXPECT_EQ(std::ranges::count(widths, 640U), 9);
    // A span of 2560 centred on the 1280 wide picture starts at (1280 - 2560) / 2 = -640 and ends
    // at -640 + 2560 = 1920.
    EXPECT_EQ(machine.context.v[0].f[0], -640);
    EXPECT_EQ(machine.context.v[1].f[0], 1920);
}

TEST(PostLift, SetupRewritesEverySiteAndTheGameComputesWhatItDid) {
    const test::Scratch scratch;
    const StandInGame game;
    const Bytes file = game.file();
    const setup::Context context{.dirs = util::BuildDirs(scratch.path(), 0)};
    scratch.write("targets/exefs/main.elf", ByteView(file));
    std::string summary;
    // Each line replaces the one before it, so the summary is the last line that the step reports.
    must(setup::lift_step(context, [&](std::string_view line) { summary = line; }));
    lift_unchanged(file, scratch / "original");

    const auto before = files_in(scratch / "original"), after = files_in(scratch / "build/gen_eh");
    const auto changed = std::ranges::count_if(after, [&](const auto& entry) {
        return entry.first.starts_with("c_") && entry.second != before.at(entry.first);
    });
    EXPECT_EQ(summary,
              fmt::format("orrin post_lift: {} files patched (event_fix 3 hooks, "
                          "prompt_fix 5 stores, fps: 118 counters + 1 reloads in 1 files + "
                          "48 smoothings + clock/present/cine/slowmo, ultrawide 20 sites)",
                          changed));
    // A second pass meets its own report call where the first prompt store stood.
    const std::string again = test::error_of(post_lift(scratch / "build/gen_eh", ignore));
    EXPECT_TRUE(again.starts_with("post_lift: prompt_fix expected 1 match for L_7100c01b64 in "))
        << again;
    EXPECT_TRUE(again.ends_with(", found 0")) << again;
    EXPECT_TRUE(files_in(scratch / "build/gen_eh") == after);
    // This function has a landing pad as well as an entry hook, so the hook must stand behind the
    // test of the extra argument and not run on every entry.
    EXPECT_TRUE(after.at("c_012d.c")
                    .contains("uint64_t rp) {\n  c->fn = 0x7100e27e1cULL;\n  if (!rp) "
                              "vantors_evfix_slot(c, c->x[0]);"));

    const GameLibrary original(test::build_game_library(scratch / "original"));
    const Path rewritten = test::build_game_library(scratch / "build/gen_eh");
    expect_same_behaviour(original, GameLibrary(rewritten), game.functions());
    expect_game_time_is_followed(original, GameLibrary(rewritten));
    expect_repeated_smoothing_is_scaled(GameLibrary(rewritten));
    expect_width_is_followed(rewritten);
}

TEST(PostLift, ASiteThatDiffersIsNamedAndNothingIsWritten) {
    const std::pair<Address, std::string_view> cases[] = {
        {0x7100c03060, "prompt_fix expected 1 match for L_7100c03060 in c_0100.c, found 0"},
        {0x7100e32408, "expected 1 line starting with \"L_7100e32408: fcmp\", found 0"},
        {0x7100a14fa8, "L_7100a14fa8: expected wr32 store"},
        {0x7100eaebc4, "missing fnan32 in L_7100eaebc4: ;"},
        {0x710097d4c0, "unexpected uw line at 710097d4c0: L_710097d4c0: ;"},
    };
    const test::Scratch scratch;
    // The folder is still empty here, so the very first function looked for is the one reported.
    EXPECT_EQ(test::error_of(post_lift(scratch.path(), ignore)),
              "post_lift: function f_71009a6d1c not found in lifted C");
    for (const auto& [site, message] : cases) {
        // A fresh game for each case, so that no earlier nop remains and only one site differs.
        StandInGame game;
        game.put(site, "nop");
        lift_unchanged(game.file(), scratch.path());
        const auto before = files_in(scratch.path());
        EXPECT_EQ(test::error_of(post_lift(scratch.path(), ignore)),
                  fmt::format("post_lift: {}", message));
        EXPECT_TRUE(files_in(scratch.path()) == before) << message;
    }
}

}  // namespace
}  // namespace ks::game
