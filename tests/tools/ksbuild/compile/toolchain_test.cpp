/*
 * Pins down how the compile step chooses its tools and settings: which clang it takes, how many
 * jobs it runs, and which flags each target and processor level gives. Environment variables are
 * set through scoped objects, so each setting ends with its block.
 */
#include "compile/toolchain.h"

#include <gmock/gmock.h>

#include "compile/clang_tool.h"
#include "compile/flags.h"
#include "tests/support/support.h"

namespace ks::compile {
namespace {

using util::Target;

TEST(Toolchain, ClangComesFromDepsThenLlvmRootThenPath) {
    const test::Scratch folder;
    const test::ScopedEnv root("LLVM_ROOT", (folder / "root").string()),
        path("PATH", (folder / "path").string());
    EXPECT_EQ(find_clang(folder.path()), "clang");
    // The places go from the weakest to the strongest. Earlier files stay where they are, so each
    // new one has to win over those already found.
    for (const char* place : {"path/clang", "root/bin/clang", "deps/llvm/bin/clang"}) {
        const Path clang = folder.write_script(place, "");
        EXPECT_EQ(find_clang(folder.path()), clang);
    }
}

TEST(Toolchain, ATailNeverSplitsACharacter) {
    // The count is in characters, not bytes: these two take three and four bytes in UTF-8.
    EXPECT_EQ(tail_chars("aé€😀", 2), "€😀");
    EXPECT_EQ(tail_chars("aé", 5), "aé");
    EXPECT_EQ(tail_chars("aé", 0), "");
}

TEST(Toolchain, HalfTheProcessorsCompileAtOnce) {
    // Half is rounded down, so 47 gives 23, but kept between 1 and 24. An unknown count, 0, gives
    // 4.
    constexpr std::pair<unsigned, unsigned> cases[] = {
        {1, 1}, {2, 1}, {47, 23}, {48, 24}, {96, 24}, {0, 4},
    };
    for (const auto& [processors, jobs] : cases)
        EXPECT_EQ(default_jobs(processors), jobs) << processors << " processors";
}

TEST(Flags, DependOnTheTarget) {
    const std::string inline_flag = "-Dinline=inline __attribute__((always_inline))";
    const std::pair<Target, std::string> cases[] = {
        {Target::linux,
         "compile: for this PC's processor (-march=x86-64-v3)\n"
         "-ffp-contract=off -w -fno-strict-aliasing -mcx16 -fPIC " +
             inline_flag + " -march=x86-64-v3"},
        {Target::windows,
         "--target=x86_64-w64-mingw32 -ffp-contract=off -w -fno-strict-aliasing -mcx16 " +
             inline_flag},
        {Target::macos, "-ffp-contract=off -w -fno-strict-aliasing -fPIC " + inline_flag},
    };
    for (const auto& [target, expected] : cases) {
        std::string said;
        const auto say = [&](std::string_view line) { said.append(line) += '\n'; };
        const auto flags = run_flags(target, {"f", "r", "g"}, say, {.level = 3, .fma = true});
        // The target's own stand-ins come first.
        const std::string folders =
            fmt::format(" -nostdlibinc -isystem {} -isystem f -I r -I g -mfma",
                        text_of(Path("f") / util::target_name(target)));
        // What was said goes in front of the flags, so one comparison also shows that only Linux
        // prints a line.
        EXPECT_EQ(fmt::format("{}{}", said, fmt::join(flags, " ")), expected + folders);
    }
}

TEST(Flags, ALowerLevelAlsoTakesFmaAway) {
    for (const auto& [asked, level] : {std::pair{" 2 ", 2u}, {"+1", 1u}, {"0", 0u}}) {
        const test::ScopedEnv variable("KS_CPU_LEVEL", asked);
        EXPECT_EQ(target::Processor::current().level, level) << asked;
        EXPECT_FALSE(target::Processor::current().fma) << asked;
    }
    // A level that is not a number leaves the host's own in place.
    const test::ScopedEnv level("KS_CPU_LEVEL", "x"), no_fma("KSBUILD_NO_FMA", "");
    EXPECT_EQ(target::Processor::current().level, target::host_level());
    EXPECT_FALSE(target::Processor::current().fma);
}

TEST(Flags, TheHostLevelIsTheOneThatGlibcFinds) {
    const std::string help = test::output_of({"/lib64/ld-linux-x86-64.so.2", {"--help"}});
    // Each match adds one, so a processor with both v2 and v3 gives 3.
    EXPECT_EQ(target::host_level(),
              1u + help.contains("x86-64-v2 (supported") + help.contains("x86-64-v3 (supported"));
}

}  // namespace
}  // namespace ks::compile
