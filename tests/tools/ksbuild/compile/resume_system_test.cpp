/*
 * Checks that a compile run killed partway keeps the work it had recorded, so that the next run
 * compiles only the rest.
 */
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::compile {
namespace {

using CompileCommand = test::RecordedBuild;

TEST_F(CompileCommand, AFirstBuildThatIsKilledResumesAtItsLastCheckpoint) {
    repo.write("build/gen_eh/funcs.h", "void f(Ctx *c);\n");
    for (int i = 10; i < 40; ++i)
        repo.write(fmt::format("build/gen_eh/c_{}.c", i), "");
    // Removing `armed` succeeds once, so only the first run is killed. c_37 is the 28th of 30
    // files; the second run finds 25 up to date.
    install_tool("clang", "case $source in *c_37.c) rm armed && kill -9 $PPID ;; esac");
    repo.write("armed", "");
    const Command command = {.program = test::program("ksbuild"),
                             .arguments = {"compile", "--jobs", "1"},
                             .environment = {{"LLVM_ROOT", std::nullopt}},
                             .folder = repo.path()};

    ASSERT_EQ(run_captured(command).code, -1);
    EXPECT_THAT(test::output_of(command),
                testing::HasSubstr("5 of 30 C files to compile (25 up to date;"));
}

}  // namespace
}  // namespace ks::compile
