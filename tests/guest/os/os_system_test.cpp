// Lifted programs on the host's threads, fibers and memory. They check their own results.
#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using namespace std::string_literals;
using testing::ContainsRegex;
using testing::HasSubstr;

using Environment = decltype(GuestOptions::environment);

// Returns the program without running it, so that one build can serve several runs, as the program
// switch test needs.
GuestProgram build(const char* source) {
    return GuestProgram({Path("tests/guest/os/testdata") / source});
}

// Also fails for a call of an import that has no handler.
GuestRun run_to_its_end(const char* source, const Environment& environment = {}) {
    GuestRun run = build(source).run({.environment = environment});
    // An expectation and not an assertion: after a failed run the trace is still searched, and the
    // caller still gets its result.
    EXPECT_TRUE(run.returned()) << "exit code " << run.code << "\n" << run.output;
    for (const std::string_view line : split_lines(run.trace))
        EXPECT_FALSE(line.contains(" STUB ")) << line;
    return run;
}

// A wrong total traps inside the guest, so returning normally is the whole proof.
TEST(GuestOs, ContendingThreadsReachExactTotals) { run_to_its_end("contention.cpp"); }

TEST(GuestOs, TheTotalsHoldOnTheConsolesCoresAndWithTheDiagnosticsOn) {
    const GuestRun run = run_to_its_end("contention.cpp", {{"KS_OS_CONSOLE_CORES", "1"},
                                                           {"KS_MUTEXSTAT", "1"},
                                                           {"KS_SLEEP_LOG", "1"},
                                                           {"KS_TICK_CALLERS", "1"}});
    // These two lines of output show that the settings took effect; the totals alone would also
    // hold if they were ignored.
    EXPECT_THAT(run.output, HasSubstr("nn::os: console core model "));
    EXPECT_THAT(run.output, HasSubstr("clock caller: GetSystemTick from 71"));
}

TEST(GuestOs, FibersHandOverAndThreadsDestroyTheirLocalValues) { run_to_its_end("fibers.cpp"); }

TEST(GuestOs, TheAllocatorSurvivesRandomUseAndItsSelfTest) {
    const GuestRun run = run_to_its_end(
        "memory.cpp", {{"VANTORS_SA_SELFTEST", "1"}, {"VANTORS_SA_LOG", "allocator.log"}});
    EXPECT_THAT(run.output, ContainsRegex("544 size classes\\): 200000 steps.*: ok \\(code 0\\)"));
    // The guest dumps the allocator after its threads have freed their blocks, hence nothing used
    // but a peak above it.
    EXPECT_THAT(run.output, HasSubstr(" size 0x400000, used 0x0 (peak 0x"));

    const std::string log = run.folder.read("build/run/allocator.log");
    // The keys are views into `log`, which therefore has to outlive the map.
    std::map<std::string_view, int> counts;
    for (const std::string_view line : split_lines(log))
        ++counts[split(line, '\t').front()];
    // A name that never occurs counts as 0 here, so a missing event fails the comparison.
    EXPECT_EQ(counts["init"] + counts["fini"], 2);
    EXPECT_EQ(counts["alloc"], counts["free"] + 1);  // one was refused
}

TEST(GuestOs, AProgramSwitchEndsWith86AndCarriesItsParameterToTheNextStart) {
    const GuestProgram program = build("program_switch.cpp");
    const Scratch shared;
    // All runs share one request file, so a run can read what the one before it left. Each call
    // returns the file's content before the next run replaces it.
    const auto request_after = [&](Environment environment) {
        environment["KS_PROGRAM_SWITCH"] = shared / "request";
        const GuestRun run = program.run({.environment = environment});
        EXPECT_EQ(run.code, 86) << run.output;
        EXPECT_THAT(run.output, ContainsRegex(", 12 bytes\\) written to .*imports reached"));
        return shared.read("request");
    };
    const std::string random = request_after({}).substr(12);
    // Program 1 pops the parameter and passes it to program 2. The expected header thus ends in
    // the program, 2, and the length, octal 14 or 12 bytes, ahead of the same random bytes. The
    // `s` suffix keeps the zeros, which would end a plain C string.
    EXPECT_EQ(request_after({{"KS_PROGRAM", "1"}}), "KSPS\2\0\0\0\14\0\0\0"s + random);

    // Started without KS_PROGRAM, the guest has to draw new bytes although the file still held the
    // last request.
    EXPECT_NE(request_after({}).substr(12), random);
    // Equal seeds must give equal bytes, and the seed may be written in decimal or hexadecimal.
    EXPECT_EQ(request_after({{"KS_FIXED_SEED", "16"}}), request_after({{"KS_FIXED_SEED", "0x10"}}));
}

}  // namespace
}  // namespace ks::test
