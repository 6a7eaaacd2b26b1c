// The whole road, from a program's sources to its output.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "link/exports.h"
#include "link/prebuilt.h"
#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const Path hello = repository() / "tests/guest/road/testdata/hello.c";
const Path gap = repository() / "tests/guest/road/testdata/gap.S";

// Makes `folder` a repository with our sources of the host, unless it is one already. Its deps
// are ours but the compiler, which the build tool would take before LLVM_ROOT's.
void link_sources(const Path& folder) {
    for (const char* name : {"base", "runtime", "games"}) {
        if (!is_symlink(folder / name))
            fs::create_symlink(repository() / name, folder / name);
    }
    if (is_symlink(folder / "deps"))  // all of ours, as an earlier run may have left it
        fs::remove(folder / "deps");
    fs::create_directories(folder / "deps");
    for (const fs::directory_entry& entry : fs::directory_iterator(repository() / "deps")) {
        const Path link = folder / "deps" / entry.path().filename();
        if (entry.path().filename() != "llvm" && !is_symlink(link))
            fs::create_symlink(entry.path(), link);
    }
}

TEST(Road, AProgramPrintsAndReturns) {
    const GuestRun run = GuestProgram({hello}).run();
    EXPECT_EQ(run.printed(), "hello 42\n");
    EXPECT_THAT(run.trace, HasSubstr("=== phase 3: nnMain\n"));
}

TEST(Road, AProgramPrintsWhatItDoesOnThisSystem) {
    const Path source = hello.parent_path() / "formats.c";
    const Scratch folder;
    const Path main = folder.write("main.c", "void nnMain(void);\nint main() { nnMain(); }\n");
    output_of(
        Command{.program = llvm_tool("clang")}.add("-w", source, main, "-o", folder / "native"));
    EXPECT_EQ(GuestProgram({source}).run().printed(), output_of({.program = folder / "native"}));
}

TEST(Road, TheGameLibraryExportsItsListAndNothingElse) {
    const std::string listing = output_of(Command{.program = "nm"}.add(
        "-D", "--defined-only", "-j", GuestProgram({hello}).work_folder() / "build/game.so"));
    const std::string list = replace_all(link::game_def(), " DATA", "");
    EXPECT_THAT(split_words(listing), UnorderedElementsAreArray(split_words(
                                          std::string_view(list).substr(list.find("game_bind")))));
}

TEST(Road, RunDumpPassesOnOutputAndStatusAndCompilesOnlyTheChangedChunk) {
    const Scratch work;
    const auto build_and_run = [&](const std::string& cflags) {
        const GuestProgram program({hello, gap}, cflags);
        return run_captured(
            project_script("scripts/run-dump").add(program.dump_folder(), work.path(), "120"));
    };
    build_and_run("-DTRAP");

    const RunOutput changed = build_and_run("-DTRAP -DANSWER=43");
    EXPECT_EQ(changed.code, 4);
    EXPECT_THAT(changed.text, HasSubstr("GUEST TRAP: brk"));
    EXPECT_THAT(work.read("boot_trace.txt"), HasSubstr("hello 43\n"));
    EXPECT_THAT(work.read("build/logs/compile.log"), HasSubstr("\n1 of 4 C files to compile"));
}

// The sources that the manifest lists and that are gone or newer than it: those that make the build
// write it again.
std::vector<std::string> changed_since(const Path& manifest) {
    const auto written = fs::last_write_time(manifest);
    const auto listed = nlohmann::json::parse(must(read_text(manifest)))
                            .at("source_files")
                            .get<std::vector<std::string>>();
    std::vector<std::string> changed;
    for (const std::string& name : listed) {
        std::error_code gone;
        if (fs::last_write_time(repository() / name, gone) > written || gone)
            changed.push_back(name);
    }
    return changed;
}

// The host that CMake built stands in for ksbuild's own build of the sources. Sources changed since
// the last build make its manifest stale, rightly: the test then holds the build to writing it
// again, which it does for any source newer than the manifest.
TEST(Road, CMakeLeavesAValidPrebuiltFolder) {
    const Scratch repo;
    link_sources(repo.path());
    fs::create_symlink(build_folder() / "prebuilt", repo / "prebuilt");
    std::vector<std::string> refusals;
    if (link::read_prebuilt_manifest(repo.path(), util::Target::linux,
                                     [&](std::string_view why) { refusals.emplace_back(why); }))
        return;
    EXPECT_THAT(refusals, ElementsAre("prebuilt/ was built from other runtime sources: the runtime "
                                      "is built here"));
    EXPECT_THAT(changed_since(build_folder() / "prebuilt/manifest.json"), Not(IsEmpty()))
        << "the sources differ from the manifest's, but none is newer: the build keeps it stale";
}

TEST(Road, TheHostThatKsbuildBuildsRunsAProgram) {
    // Unoptimised, through ccache and always in the same place: what is tested is that sources,
    // flags and libraries are complete, which does not need minutes of the optimiser.
    const Path repo = build_folder() / "guest/own-host";
    must(make_folders(repo));
    link_sources(repo);
    const Scratch llvm;
    llvm.write_script("bin/clang",
                      fmt::format(R"(exec ccache '{}' "$@" -O0 -g0)", llvm_tool("clang")));
    Command build = Command{.program = program("ksbuild")}.add("runtime", "--repo", repo);
    build.add("--out", llvm / "host").environment = {{"LLVM_ROOT", llvm.path()},
                                                     {"CCACHE_BASEDIR", repo}};
    EXPECT_THAT(output_of(build), HasSubstr("/host: 4 files, runtime sources "));

    const auto use_own_host = [&](const Scratch& folder) {
        for (const char* name : {"kestrel-game", "libkestrel.so", "libks_glslang.so"}) {
            must(remove_file(folder / "build" / name));
            must(copy_file_over(llvm / "host" / name, folder / "build" / name));
        }
    };
    const GuestRun run =
        GuestProgram({hello}).run({.environment = {{"LD_BIND_NOW", "1"}}, .prepare = use_own_host});
    EXPECT_EQ(run.printed(), "hello 42\n");
    EXPECT_THAT(output_of(Command{.program = "ldd"}.add("-r", llvm / "host/libks_glslang.so")),
                Not(HasSubstr("undefined symbol")));
}

}  // namespace
}  // namespace ks::test
