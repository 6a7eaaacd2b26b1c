// The real host with a lifted program: how it starts, and each way in which it ends.
#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

// Built on the first call and then shared by the tests of this file. A test that needs other
// inputs changes them in the folder of its own run.
const GuestProgram& program() {
    static const GuestProgram built({"tests/guest/host/testdata/scenarios.cpp"});
    return built;
}

// Writes a file of targets/exefs anew, so that the shared build keeps its own.
void replace_exefs_file(const Scratch& folder, const char* name, std::string_view contents) {
    must(replace_text(folder / "targets/exefs" / name, contents));
}

// Puts the name into main.elf in place of the placeholder, so that one build serves every
// scenario. The step that does this replaces a `prepare` that the caller has set in `options`.
GuestRun run_scenario(std::string name, GuestOptions options = {}) {
    options.prepare = [&](const Scratch& folder) {
        constexpr std::string_view placeholder = "the name of the scenario";
        // The image has to keep its size and offsets, so zero bytes fill the name up to the
        // placeholder's 24 characters: "null" gets 20 of them, and the guest's strcmp stops at the
        // first. A name longer than 24 would be cut.
        name.resize(placeholder.size());
        replace_exefs_file(folder, "main.elf",
                           replace_all(folder.read("targets/exefs/main.elf"), placeholder, name));
    };
    return program().run(options);
}

// Fills in the names that the host gives the program's two functions.
std::string with_functions(const GuestRun& run, std::string_view text) {
    // From the first note_functions on, the words are that name, then x0=, the address of outer,
    // and x1=, the address of inner.
    const auto words =
        split_words(std::string_view(run.trace).substr(run.trace.find("note_functions")));
    // Both prefixes have three characters, so the length of "x0=" serves for "x1=" as well:
    // address(1) takes word 2 and cuts it there.
    const auto address = [&](int n) {
        return words.at(1 + n).substr(std::string_view("x0=").size());
    };
    return replace_all(replace_all(text, "OUTER", address(0)), "INNER", address(1));
}

TEST(Host, RunsThePhasesInOrderAndReportsWhenTheGameReturns) {
    const GuestRun run = program().run({.environment = {{"KS_CODE_PREFETCH", "1"}}});
    EXPECT_TRUE(run.returned()) << run.output;
    EXPECT_THAT(run.trace, ContainsRegex("__nnmusl_init_dso.*"
                                         "=== phase 1.*note_phase  x0=1 .*"
                                         "=== phase 2.*--- constructor 0 at 71.*note_phase  x0=2 .*"
                                         "=== phase 3.*note_phase  x0=3 "));
    // The end that the game chose gives the exit reports as any other end does, each once.
    EXPECT_THAT(run.output, ContainsRegex("main thread stack 0x100000 bytes, priority 44, default "
                                          "core 0\n.*nnMain returned.*still stubs: 3\\).*"
                                          "\ndisplay: 0 frames presented\n"));
    // The first and the last position differ as soon as the report is printed twice.
    const std::string_view imports = "\nimports reached: ";
    EXPECT_EQ(run.output.find(imports), run.output.rfind(imports)) << run.output;
}

// The guest's event counter goes 0, 9 (added between the two releases), 91 (shared count gone),
// 912 (weak count gone), so a release that acts too early shows. The others are 47 % 10 = 7, 2 to
// the power of 5.5 = 45.25 cut to 45, and Handheld, 0x20. The trace prints hex, hence the {:x}.
TEST(Host, ServesHandlersLiftedSdkCodeAndSdkData) {
    // 912: the block outlives one release, and the second reaches the game through SDK and host.
    EXPECT_THAT(program().run().trace,
                HasSubstr(fmt::format("note_results  x0={:x} x1=7 x2={:x} x3=20 ", 912, 45)));
}

TEST(Host, ACrashOrATrapShowsTheGuestsStateAndCallStack) {
    const std::pair<const char*, const char*> cases[] = {
        {"null", "  writing address 0x8\n"},
        {"overflow",
         "  this is a STACK OVERFLOW of the guest main thread: it ran past the end of its guest "
         "stack of 0x100000 bytes (0x"},
        {"abort", "\nGUEST TRAP: guest called abort() (0x71"},
        {"brk", "\nGUEST TRAP: brk"},
        {"svc", "\nGUEST TRAP: svc (direct kernel call) (0x26)\n"},
        {"bad call", "\nGUEST TRAP: indirect call to an address that is not a known function"},
        {"null call", "\nbad indirect call to 0x0 from f_"},
    };
    for (const auto& [scenario, line] : cases) {
        const GuestRun run = run_scenario(scenario);
        // Crashes and traps share one exit code; only the line of the table tells them apart.
        EXPECT_EQ(run.code, 4) << scenario;
        EXPECT_THAT(run.output, HasSubstr(line));
        // The report has to come in this order: registers, call stack, imports. x30 is the link
        // register, and its upper half 00000071 shows that it holds a guest address.
        EXPECT_THAT(run.output, ContainsRegex(with_functions(
                                    run,
                                    "HOST EXCEPTION .*  x30 00000071.*"
                                    "guest call stack .*  f_INNER\n.*imports reached")));
        // In the overflow inner calls itself, so the next frame is inner again; in the other
        // scenarios outer is its direct caller. The string_view makes this compare text and not
        // pointers.
        if (scenario != std::string_view("overflow"))
            EXPECT_THAT(run.output, HasSubstr(with_functions(run, "  f_INNER\n  f_OUTER\n")));
        EXPECT_THAT(run.trace, HasSubstr("\nimports reached"));
    }
}

TEST(Host, AStackOverflowSaysWhereTheStacksSizeWasSet) {
    EXPECT_THAT(run_scenario("overflow").output,
                ContainsRegex("writing address 0x[0-9a-f]+\n  this is a STACK OVERFLOW .*; "
                              "main.npdm sets its size; KS_MAIN_STACK=bytes gives the thread a "
                              "larger stack\n"));
    // The same crash with a size from the environment: the message must give the new size and name
    // the variable, not main.npdm, as its source.
    const GuestRun chosen =
        run_scenario("overflow", {.environment = {{"KS_MAIN_STACK", "0x20000"}}});
    EXPECT_THAT(chosen.output, HasSubstr(" of 0x20000 bytes (0x"));
    EXPECT_THAT(chosen.output, HasSubstr("; KS_MAIN_STACK sets its size\n"));
}

TEST(Host, TheTimeLimitAndTheProfilersFindWhereTheGameIs) {
    // 0x10001 is one byte over a page boundary, so the report below has the stack rounded up to
    // 0x11000. Reaching the time limit counts as a normal end, with code 0.
    const GuestRun run = run_scenario("spin", {.environment = {{"KS_MAIN_STACK", "0x10001"},
                                                               {"KS_PROF", "1,0.2"},
                                                               {"KS_PROF15", "w0.5,0.2"}},
                                               .seconds = 5});
    EXPECT_EQ(run.code, 0);
    // inner spins for good with outer as its caller, so the samples have to name INNER as the
    // place and OUTER above it. These are regular expressions, hence the escaped brackets and
    // bars, and with_functions puts in the addresses first.
    for (const char* expected : {
             "\nstill running after 5 s with 0 guest thread\\(s\\) started",
             "\nmain guest stack: 0x11000 bytes .* page below: no access, page above: no access\n",
             "\nmain thread: last function f_INNER ",
             "\n  host rip sample 2: rip=0x[0-9a-f]+ -> f_INNER \\| f_INNER f_OUTER",
             "\n\\[prof\\] f_INNER <- f_OUTER: ",
             "\n\\[p15\\] F 0 G guest OUTER 0 [1-9]",
             "\n\\[p15\\] P 0 guest INNER <- guest OUTER \\| guest INNER : ",
             "\nimports reached",
         })
        EXPECT_THAT(run.output, ContainsRegex(with_functions(run, expected)));
    EXPECT_THAT(run.trace, HasSubstr("=== stopped by the time limit after 5 s\n"));
}

TEST(Host, RefusesToStartWithoutItsInputs) {
    const struct {
        const char* file;
        // A std::string, since the contents of sdk.elf hold zero bytes, at which a C string would
        // end. They are 64 bytes, the size of an ELF64 header with nothing after its magic.
        std::string contents;
        int code;
        const char* text;
    } cases[] = {
        {"main.npdm", "META", 7, "main.npdm (the program's meta data: main thread stack size)"},
        {"main.npdm", std::string(32, 'x'), 7, "missing input: "},
        {"main.elf", "", 1, "short read on image\n"},
        {"sdk.elf", "\177ELF" + std::string(60, '\0'), 3, "sdk.elf has no dynamic section\n"},
    };
    // Each row spoils one file of an otherwise complete folder. The rows for main.npdm also show
    // that a stack of 65535 bytes, one short of 0x10000, does not make up for that file.
    for (const auto& row : cases) {
        const GuestRun run = program().run({
            .environment = {{"KS_MAIN_STACK", "65535"}},
            .prepare = [&](const Scratch& in) { replace_exefs_file(in, row.file, row.contents); },
        });
        EXPECT_EQ(run.code, row.code) << row.text;
        EXPECT_THAT(run.output, HasSubstr(row.text));
    }

    // Started directly in an empty folder and without arguments, the host must say what it lacks
    // before it prints anything else.
    const Scratch empty;
    const RunOutput alone = run_captured(
        {.program = program().work_folder() / "build/kestrel-game", .folder = empty.path()});
    EXPECT_EQ(alone.code, 1);
    EXPECT_THAT(alone.text, testing::StartsWith("kestrel-game: no main.elf given."));
}

TEST(Host, TheSelfTestNeedsTheSdkImage) {
    // The path does not exist, and this end has a code of its own, apart from the 1, 3, 4 and 7
    // above.
    const GuestRun run =
        program().run({.environment = {{"KS_SDK_SELFTEST", "1"}, {"KS_SDK_ELF", "/nowhere"}}});
    EXPECT_EQ(run.code, 99) << run.output;
}

}  // namespace
}  // namespace ks::test
