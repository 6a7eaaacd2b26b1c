// `smoke` with stand-ins for clang, ldd, wine and the host.
#include "dev/smoke.h"

#include "base/env.h"
#include "dev/smoke_workspace.h"
#include "link/prebuilt.h"
#include "link/products.h"
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::smoke {
namespace {

using namespace testing;
using test::error_of;
using test::must;
using util::Target;

// Stands in for the host: it prints what it was given through the environment, the folder it runs
// in, its argument and the library beside that folder. The line of noise must not reach the
// report, and the exit status 3 must not count as a failure.
constexpr std::string_view maps_the_image =
    R"sh(printf '%s\n' "host address table: $SDL_VIDEO_DRIVER $SDL_AUDIO_DRIVER" noise \
    "image mapped at ${PWD##*/} ${1##*/} ${KS_ROMFS##*/}" "image protection: $(cat ../*.lib)"
    exit 3)sh";

// A small repository with real copies of the sources the check builds from and placeholders for
// the rest. The tools are scripts whose calls are recorded.
class Smoke : public test::RecordedBuild {
protected:
    Smoke() {
        for (const Path name :
             {"runtime/gen_static", "runtime/lifted", "tools/ksbuild/testdata/fake_main"})
            must(copy_tree(test::repository() / name, repo / name));
        for (const char* name :
             {"base/a.cpp", "runtime/runtime.h", "runtime/rt_ext.h", "extra.lib"})
            repo.write(name, "extra");
        repo.write("games/orrin/lifter/sdklift_install.txt", "div\n");
        repo.write("games/orrin/runtime/game_shim_eh.c", "void f_71ab(Ctx *c);\n");
        must(make_folders(repo / "tmp"));
    }

    // Writes the host files, then a manifest for them. Sources changed after this call make the
    // prebuilt host stale.
    void provide_prebuilt(Target target, std::string_view host = maps_the_image) {
        for (const std::string& name : link::runtime_files(target))
            repo.write_script("host/" + name, host);
        must(link::write_manifest(repo.path(), {.clang = tool.clang, .target = target},
                                  repo / "host"));
    }

    std::string outcome(util::Arguments arguments) {
        const test::ScopedEnv temporary("TMPDIR", repo / "tmp"), llvm("LLVM_ROOT", {}),
            path("PATH", fmt::format("{}:{}", repo / "deps/llvm/bin", *env::text("PATH")));
        arguments.insert(arguments.end(), {"--repo", repo.path(), "--lib", repo / "extra.lib"});
        const std::string error = error_of(run(arguments, say));
        // The work folder has to be gone after a failure as well as after a success.
        EXPECT_THAT(must(list_folder(repo / "tmp")), IsEmpty());
        return error;
    }

    void expect_the_host_ran() {
        // Taking the last four of fewer lines would be undefined, so the test stops here.
        ASSERT_GE(said.size(), 4u);
        EXPECT_THAT(std::span(said).last(4), ElementsAre("host address table: offscreen dummy",
                                                         "image mapped at run main.elf romfs",
                                                         "image protection: extra", "smoke: ok"));
    }

    const util::Arguments prebuilt = {"--prebuilt", repo / "host"};
};

TEST(SmokeOptions, ArePairs) {
    // Repeated --lib values add up in order. --repo and --target are accepted but leave no trace
    // in the compared result.
    EXPECT_EQ(must(parse({"--lib", "a.so", "--repo", "r", "--prebuilt", "p", "--lib", "b.dll",
                          "--target", "windows", "--wine", "wine64"})),
              (SmokeOptions{"p", {"a.so", "b.dll"}, "wine64"}));
    EXPECT_THAT(error_of(parse({"--lib"})), StartsWith("usage: smoke"));
    EXPECT_THAT(error_of(parse({"--jobs", "4"})), StartsWith("usage: smoke"));
}

TEST(SmokeGameFunctions, AreTheShimsDeclarations) {
    // A declaration must start its line, after OR3_FN at most, and end in a semicolon. The name is
    // f_71 with lowercase hex digits after it, so f_71 alone is refused. The result is sorted,
    // which puts f_71007e1fe4 first.
    EXPECT_THAT(game_functions(R"(OR3_FN void f_7100b382c0(Ctx *c);
void f_71007e1fe4(Ctx *c);  /* x */
void f_7100cccccc(Ctx *c) {
 void f_7100aaaaaa(Ctx *c);
void f_71(Ctx *c);
void f_7100ABCDEF(Ctx *c);
void f_7200aaaaaa(Ctx *c);)"),
                ElementsAre("f_71007e1fe4", "f_7100b382c0"));
}

TEST(SmokeWorkspace, MakesUpOnlyTheMissingSdkAddresses) {
    const test::Scratch folder;
    // One address is defined beforehand; adding it a second time would change the number of lines.
    must(complete_sdk_addresses(folder.write("a.h", "#define SDKA_format_table 0x5ull\n")));
    const std::string text = folder.read("a.h");
    EXPECT_THAT(split_lines(text), SizeIs(15));
    EXPECT_THAT(text, HasSubstr("#define SDKA_format_count 0x10000ull  /* ksbuild smoke */\n"));
}

// Found the way the host's compiler finds them: beside the including file, then in the repository,
// runtime/ and the game's runtime/.
TEST(SmokeWorkspace, TakesTheFoldersWhoseHeadersTheHostIncludes) {
    const test::Scratch repo;
    // Of these, the quoted includes outside comments are followed. gen/tables.h does not exist and
    // is passed over.
    repo.write("runtime/gfx/renderer.cpp", R"(#include "gfx/common/job.h"
#include "games/a/render/facts.h"
  #  include "game_facts.h"
#include "gen/tables.h"
#include <games/c/system.h>
// #include "games/d/commented.h"
)");
    repo.write("runtime/gfx/common/job.h", "#include \"base/text.h\"\n");
    // runtime/gen is not searched for includes, so games/e stays out of the result.
    repo.write("runtime/gen/imports.h", "#include \"games/e/generated.h\"\n");
    repo.write("games/orrin/runtime/game_facts.h", "");
    repo.write("games/a/render/facts.h", "#include \"../shared/more.h\"\n");
    // The two headers include each other, so the search must not visit a file twice.
    repo.write("games/a/shared/more.h", "#include \"games/a/render/facts.h\"\n");
    for (const char* name :
         {"base/text.h", "games/c/system.h", "games/d/commented.h", "games/e/generated.h"})
        repo.write(name, "");

    // The folders passed in are already taken and are not listed again, which is why game_facts.h
    // adds nothing.
    EXPECT_THAT(must(included_folders(repo.path(), {"runtime", "base", "games/orrin/runtime"})),
                ElementsAre(Path("games/a/render"), Path("games/a/shared")));
}

TEST_F(Smoke, ForWindowsLinksStandInsAndRunsUnderWine) {
    provide_prebuilt(Target::windows);
    // Saves the generated source beside the tool, because the work folder is deleted before the
    // test can read it.
    install_tool("clang", R"(case $source in */standin.c) cp "$source" "${0%/*}" ;; esac)");
    // Runs the host only when the check itself has silenced wine's messages; the variable is
    // removed from the environment below.
    install_tool("wine", R"([ "$WINEDEBUG" = -all ] && exec "$@")");
    const test::ScopedEnv wine_debug("WINEDEBUG", {});

    EXPECT_EQ(outcome({"--target", "windows", "--prebuilt", repo / "host"}), "(no error)");
    expect_the_host_ran();
    EXPECT_EQ(repo.read("deps/llvm/bin/standin.c"),
              "typedef struct Ctx Ctx;\nvoid f_71ab(Ctx *c) { (void)c; }\n");
    const Lines calls = take_calls();
    EXPECT_THAT(
        calls,
        Contains(MatchesRegex("clang --target=x86_64-w64-mingw32 -c .*/build/obj/zz_standin.obj")));
    EXPECT_THAT(calls.back(), MatchesRegex("wine .*/kestrel-game.exe .*/main.elf"));
}

TEST_F(Smoke, ForMacosBuildsTheHostFromTheCopiedSources) {
    // Linking the host produces the script, so what runs afterwards is the file the build made.
    install_tool("clang", fmt::format(R"(case $out in */kestrel-game) exec cp '{}' "$out" ;; esac)",
                                      repo.write_script("program", maps_the_image)));
    // A failing ldd does no harm here, which shows that it is not relied on for this target.
    install_tool("ldd", "exit 1");
    EXPECT_EQ(outcome({"--target", "macos"}), "(no error)");
    expect_the_host_ran();
    EXPECT_THAT(take_calls(), Contains(ContainsRegex(" R/tmp/kssmoke_[^/]*/repo/base/a.cpp ")));
}

TEST_F(Smoke, ForLinuxBelievesOnlyAnLddThatWorked) {
    // The first symbol is a function of the game and is expected to be missing. In the second case
    // the names come through the error stream and are sorted without repeats: b a b gives a, b. In
    // the last the exit status turns the output into the error, where it could have passed for a
    // clean result.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"echo 'undefined symbol: f_71ab (game.so)'", "(no error)"},
        {"printf 'undefined symbol: %s (game.so)\\n' b a b >&2",
         "unresolved: a, b; libraries not found: -"},
        {"echo ' libx.so => not found'", "unresolved: -; libraries not found: libx.so"},
        {"echo ' not a dynamic executable'; exit 1", "ldd: not a dynamic executable"},
    };
    provide_prebuilt(Target::linux);
    for (const auto& [ldd, error] : cases) {
        install_tool("ldd", ldd);
        EXPECT_EQ(outcome(prebuilt), error);
    }
}

TEST_F(Smoke, FailsForASilentHostAStaleHostOrAFolderAsALibrary) {
    install_tool("ldd");
    // This host prints one of the expected lines and no more, so its whole output is quoted in the
    // error.
    provide_prebuilt(Target::linux, "echo image mapped at 0");
    EXPECT_EQ(outcome(prebuilt),
              "kestrel-game did not map the stand-in main:\nimage mapped at 0\n");
    EXPECT_EQ(outcome({"--lib", "a/.."}), "--lib a/..: not a file");
    // The source no longer matches the manifest, and the check fails instead of quietly building a
    // new host.
    repo.write("base/a.cpp", "edited");
    EXPECT_EQ(outcome(prebuilt), "the prebuilt runtime was not used");
}

}  // namespace
}  // namespace ks::smoke
