#include "link/link.h"

#include "link/prebuilt.h"
#include "link/products.h"
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::link {
namespace {

using namespace testing;
using test::error_of;
using test::must;
using util::Target;

class Link : public test::RecordedBuild {
protected:
    Link() {
        for (const char* name : {"c_1.obj", "c_0.obj", "c_0.optnone.h"})
            repo.write(Path("build/obj") / name, "");
    }

    void provide_prebuilt() {
        for (const std::string& name : runtime_files(tool.target))
            repo.write("prebuilt/" + name, name);
        must(write_manifest(repo.path(), tool, repo / "prebuilt"));
        take_calls();
    }

    Result<> link() { return run(repo.path(), 0, tool, say); }
    Result<std::string> step() { return link_step(repo.path(), 0, tool, repo / "build/logs"); }

    const std::string inputs =
        "R/prebuilt/game_shim_eh.o R/build/obj_tables/sdkdata.obj "
        "R/build/obj_tables/sdklift_gen.obj R/build/obj_tables/ks_tables.obj @R/build/game_dll.rsp";
};

TEST_F(Link, OnLinuxTakesThePrebuiltHostAndTheFirstUsableBuiltins) {
    install_tool("clang", R"(case $1 in --rtlib*) echo relative.a ;; -print*) echo "$0" ;; esac)");
    provide_prebuilt();
    repo.write("build/old/game.so.0", "");
    must(link());

    const Lines calls = take_calls();
    EXPECT_THAT(calls,
                Contains("clang -c -O1 -g -Wno-everything -fno-strict-aliasing -mcx16 -fPIC "
                         "-D__declspec(x)= -nostdlibinc -isystem R/runtime/freestanding/linux "
                         "-isystem R/runtime/freestanding -I R/runtime -I R/runtime/gen "
                         "R/runtime/gen/sdkdata.c -o "
                         "R/build/obj_tables/sdkdata.obj"));
    EXPECT_EQ(calls.back(),
              "clang -shared -nostdlib -fuse-ld=lld -Xlinker -soname=game.so " + inputs +
                  " -Xlinker --version-script=R/build/game.map R/deps/llvm/bin/clang -o "
                  "R/build/game.so");
    EXPECT_THAT(
        said, ElementsAre("runtime: prebuilt, 4 files from prebuilt/",
                          MatchesRegex("tables: 3 files compiled in [0-9]+s, 0 failed"),
                          MatchesRegex("game.so: exit 0 in [0-9]+s, 2 objects, builtins R/deps.*"),
                          "R/build/libkestrel.so: 0.0 MB, game.so 0 MB (TOOLCHAIN=linux)"));
    EXPECT_EQ(shortened(repo.read("build/game_dll.rsp")),
              "\"R/build/obj/c_0.obj\"\n\"R/build/obj/c_1.obj\"\n");
    EXPECT_EQ(repo.read("build/kestrel-game"), "kestrel-game");
    EXPECT_FALSE(is_file(repo / "build/game_shim_eh.o"));
    EXPECT_FALSE(is_file(repo / "build/old/game.so.0"));
}

// Here a folder stands for a file in use: neither can be deleted or renamed over.
TEST_F(Link, OnWindowsMovesFilesInUseAsideAndNamesTheExports) {
    tool.target = Target::windows;
    provide_prebuilt();
    for (const char* name : {"kestrel-game.exe", "game.dll", "old/game.dll.0"})
        repo.write(Path("build") / name / "in-use", "");
    must(link());

    EXPECT_EQ(take_calls().back(),
              "clang --target=x86_64-w64-mingw32 -shared -nostdlib -fuse-ld=lld " + inputs +
                  " R/build/game.def R/prebuilt/libucrtbase.a -o R/build/game.dll");
    const std::string moved =
        ": the old one is in use (a kestrel-game.exe still running?), moved to old/";
    EXPECT_THAT(said, IsSupersetOf({"kestrel-game.exe" + moved, "game.dll" + moved}));
    EXPECT_THAT(said, Contains(EndsWith("builtins (none found)")));
    EXPECT_THAT(must(list_folder(repo / "build/old")),
                ElementsAre("game.dll.0", "game.dll.1", "kestrel-game.exe.0"));

    const std::string definition = repo.read("build/game.def");
    EXPECT_THAT(definition,
                StartsWith("LIBRARY game.dll\nEXPORTS\n    game_bind\n    game_eh_bind\n"
                           "    sdk_data DATA\n"));
    EXPECT_THAT(split_lines(definition), Contains(EndsWith(" DATA")).Times(49));
}

TEST_F(Link, OnMacosLeavesTheBuiltinsToTheCompiler) {
    tool.target = Target::macos;
    provide_prebuilt();
    must(link());
    const Lines calls = take_calls();
    EXPECT_THAT(calls, SizeIs(4));
    EXPECT_EQ(calls.back(),
              "clang -shared -Xlinker -undefined -Xlinker dynamic_lookup -Xlinker -install_name "
              "-Xlinker @rpath/game.dylib " +
                  inputs + " -o R/build/game.dylib");
    EXPECT_THAT(said, Contains(EndsWith("builtins the compiler's")));
}

TEST_F(Link, TableFlagsFollowTheTarget) {
    const auto flags = [](Target target) {
        return fmt::format("{}", fmt::join(table_flags(target), " "));
    };
    const std::string common = "-O1 -g -Wno-everything -fno-strict-aliasing";
    EXPECT_EQ(flags(Target::windows), common + " -mcx16");
    EXPECT_EQ(flags(Target::macos), common + " -fPIC -D__declspec(x)=");
}

TEST_F(Link, TheRealClangReadsOddNamesBackFromTheResponseFile) {
    provide_prebuilt();
    repo.write("build/obj/a \"b\" \\c.obj", "");
    must(link());
    const RunOutput run = run_captured(Command{.program = test::llvm_tool("clang")}.add(
        "-###", fmt::format("@{}", repo / "build/game_dll.rsp")));
    EXPECT_TRUE(run.ok()) << run.text;
}

TEST_F(Link, QuotesTheToolThatFailed) {
    provide_prebuilt();
    install_tool("clang", "case $source in */sdk*) printf '%3000s' end; exit 1 ;; esac");
    EXPECT_EQ(error_of(link()), "the player's tables did not compile");
    const std::string tail = fmt::format("{:>2500}", "end");
    EXPECT_THAT(said, ElementsAre(_, EndsWith("s, 2 failed"), "==== sdkdata.c\n" + tail,
                                  "==== sdklift_gen.c\n" + tail));

    install_tool("clang", "[ $1 = -shared ] && echo undefined && exit 3");
    EXPECT_EQ(error_of(link()), "game.so did not link");
    EXPECT_THAT(said, Contains(StartsWith("game.so: exit 3 in ")));
    EXPECT_EQ(said.back(), "undefined\n");
}

TEST_F(Link, WithoutAClangEverySourceFails) {
    tool.clang = (repo / "no-clang").string();
    const std::string cannot_start = "\nR/no-clang: No such file or directory";
    repo.write("runtime/core/a.cpp", "");
    EXPECT_EQ(error_of(link()), "the host runtime did not compile");
    EXPECT_THAT(said, Contains(MatchesRegex("host: 1 files compiled in [0-9]+s, 1 failed")));
    EXPECT_THAT(said, Contains("==== a.cpp" + cannot_start));

    provide_prebuilt();
    EXPECT_EQ(error_of(link()), "the player's tables did not compile");
    EXPECT_THAT(said, Contains(EndsWith("s, 3 failed")));
    EXPECT_THAT(said, Contains("==== ks_tables.c" + cannot_start));
}

TEST_F(Link, TheSetupStepLogsAndChecksItsProducts) {
    install_tool("clang", "case $out in */kestrel-game) exit 0 ;; esac");
    EXPECT_EQ(shortened(error_of(step())),
              "build/kestrel-game is missing after the link step (see R/build/logs/link.log)");
    install_tool("clang");
    EXPECT_EQ(must(step()), "  build/game.so 0 MB, libkestrel.so 0.0 MB (built here)");
    EXPECT_THAT(take_calls().back(), HasSubstr(" R/build/game_shim_eh.o "));
    provide_prebuilt();
    EXPECT_THAT(must(step()), EndsWith("(prebuilt)"));

    tool.clang = (repo / "no-clang").string();
    const std::string error = shortened(error_of(step()));
    EXPECT_THAT(error, MatchesRegex("link failed after [0-9.]+s; see R/build/logs/link.log\n.*"
                                    "R/no-clang: No such file or directory\n"
                                    "the player's tables did not compile"));
    EXPECT_THAT(repo.read("build/logs/link.log"),
                AllOf(StartsWith("\n$ ksbuild link\nruntime: prebuilt, "),
                      EndsWith("\nthe player's tables did not compile\n")));
}

}  // namespace
}  // namespace ks::link
