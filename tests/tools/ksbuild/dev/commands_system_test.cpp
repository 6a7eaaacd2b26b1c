// The developer commands as a developer runs them: with the real compiler and the real host.
#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using namespace testing;

// The command and its repository come first; callers append their own options with `add`.
Command ksbuild(const char* command, const Path& repo = repository()) {
    return Command{.program = program("ksbuild")}.add(command, "--repo", repo);
}

// With the host that CMake built: that the tool can build one is the road test's to show.
TEST(SmokeCommand, TheHostMapsTheFixtureGame) {
    EXPECT_THAT(output_of(ksbuild("smoke").add("--prebuilt", build_folder() / "prebuilt")),
                AllOf(HasSubstr("\nldd -r: every symbol resolves"), EndsWith("\nsmoke: ok\n")));
}

TEST(FreestandingCommand, OurHeadersGiveTheSystemsCode) {
    const GuestProgram hello({"tests/guest/road/testdata/hello.c"});
    EXPECT_THAT(
        output_of(ksbuild("check-freestanding")
                      .add("--words", "8000", "--tables", hello.work_folder() / "runtime/gen")),
        EndsWith("into 2 files\nfreestanding: 6 files compiled both ways, 0 differ\n"));
}

// The `jmp_buf` here holds a single int, far smaller than the system's, so code that uses it
// compiles to another object. The scratch repository has no toolchain, which is why clang is named
// outright.
TEST(FreestandingCommand, AWrongHeaderIsFound) {
    const Scratch repo;
    for (const char* name : {"stdio.h", "stdlib.h", "string.h", "math.h"})
        repo.write(Path("runtime/freestanding") / name, "");
    repo.write("runtime/freestanding/linux/setjmp.h",
               "typedef struct __jmp_buf_tag { int __mask_was_saved; } jmp_buf[1];");
    const RunOutput run = run_captured(ksbuild("check-freestanding", repo.path())
                                           .add("--words", "0", "--clang", llvm_tool("clang")));
    EXPECT_THAT(run.text, HasSubstr("  probe.c: objects differ\n"));
    EXPECT_EQ(run.code, 1);
}

// A nop is one byte on x86, so `second` starts at offset 1. The mapping puts file offset 0 at
// 0x1000, and the sample at 0x1001 therefore falls in `second`. The byte 0xff is not valid UTF-8,
// and the sample must be read in spite of it.
TEST(LprofCommand, NamesCodeByTheSymbolsOfTheMappedFile) {
    const Scratch folder;
    const Path source = folder.write("a.s", "first: nop\nsecond: nop\n");
    output_of({llvm_tool("clang"), {"-c", source, "-o", folder / "a.o"}});
    const Path samples = folder.write(
        "samples", fmt::format("S 1 \xff 1001\nM 1000-2000 r-xp 0 0:0 0 {}\n", folder / "a.o"));
    EXPECT_THAT(output_of(ksbuild("lprof").add(samples)), EndsWith("100.0%  a.o:second\n"));
}

// Runs the counters at that rate, and returns the folder they were built in.
Path take_census(int rate, const Path& log) {
    // Set before the program is built, because the build writes the list of counter sites that is
    // read below.
    const ScopedEnv census("KSBUILD_FPS_CENSUS", "1");
    const GuestProgram program({"tests/tools/ksbuild/dev/testdata/counters.c"},
                               fmt::format("-DRATE={}", rate));
    GuestOptions options = {.environment = {{"KS_FPS_CENSUS_LOG", log}}};
    const std::string sites = must(read_text(program.work_folder() / "build/gen_eh/fps_sites.txt"));
    for (const std::string_view line : split_lines(sites)) {
        // The counter at offset 16 serves as the clock. Its site is known only after the build, so
        // the first word of its line is passed on to the run.
        if (line.ends_with("int32+1 [x0 +16]"))
            options.environment.emplace("KS_FPS_CENSUS_CLOCK", split_words(line).front());
    }
    EXPECT_EQ(program.run(options).printed(), "");
    return program.work_folder();
}

// The same program runs at 60 and at 120, and the report sorts counters by how their updates
// change between the two logs. The matcher allows exactly four lines in any order, so an
// additional counter in the report fails the test too. The summary accounts for five counters: 2 +
// 1 + 1 + 1.
TEST(FpsCensusCommand, ClassifiesTheCountersOfARealRun) {
    const Scratch logs;
    take_census(60, logs / "60");
    const Path work = take_census(120, logs / "120");
    const std::string report =
        output_of(ksbuild("fps-census", work).add(logs / "60", logs / "120"));
    EXPECT_THAT(split_lines(report),
                UnorderedElementsAre(StartsWith("# clock updates: 60 at 60, 120 above;"),
                                     HasSubstr(" int32+1   [x0 +0]        |      120     1 100.0 "),
                                     HasSubstr(" int32+1   [x0 +16] "),
                                     EndsWith("frame-locked 2, own clock 1, scaled 1, other 1")));
}

}  // namespace
}  // namespace ks::test
