#include "dev/freestanding_check.h"

#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::freestanding_check {
namespace {

using namespace testing;
using test::error_of;
using test::must;

class FreestandingCheck : public test::RecordedBuild {
protected:
    std::vector<Difference> check_with(util::Arguments arguments) {
        arguments.insert(arguments.end(), {"--repo", repo.path().string(), "--clang", tool.clang});
        return must(check(must(parse(arguments)), say));
    }
};

TEST_F(FreestandingCheck, FindsTheCallsOfLiftedFunctions) {
    // A name counts when f_ starts a word, lowercase hex digits follow, and the bracket comes
    // directly after them. So f_3g, f_71A and f_4 with its space are left out, while the nested
    // f_9 is found.
    EXPECT_THAT(called_names("f_71a(c); xf_1(c); _f_2(c); f_3g(c); f_(c); f_4 (c); (f_5b)(c); "
                             "&f_6(c); f_71A(c); f_8(f_9(c)); f_a"),
                ElementsAre("f_71a", "f_6", "f_8", "f_9"));
}

TEST_F(FreestandingCheck, TakesOnlyItsOptionsEachWithAValue) {
    // When --words is repeated the first value stays: 10, not 5.
    EXPECT_EQ(must(parse({"--words", "+10", "--target", "windows", "--words", "5"})).words, 10u);
    EXPECT_THAT(error_of(parse({"--table", "runtime/gen"})), StartsWith("usage: "));
    EXPECT_THAT(error_of(parse({"--words"})), StartsWith("usage: "));
    EXPECT_EQ(error_of(parse({"--jobs", "-1"})), "--jobs -1: a number");
}

TEST_F(FreestandingCheck, ReportsEveryWayOfNotBeingEqual) {
    for (const char* name : {"differs.c", "equal.c", "fails.c", "no_object.c", "other.cc"})
        repo.write(Path("gen") / name, "");
    // The option -nostdlibinc marks the freestanding compilation, so differs.c and fails.c go
    // wrong on that side alone. no_object.c succeeds without writing an object, on both sides, and
    // is reported once, for the system headers.
    install_tool("clang", R"(case $* in
        *-nostdlibinc*/differs.c*) echo other >"$out"; exit ;;
        *-nostdlibinc*/fails.c*) printf 'no header'; exit 1 ;;
        */no_object.c*) exit ;;
    esac)");
    EXPECT_THAT(check_with({"--gen", (repo / "gen").string(), "--jobs", "0"}), SizeIs(3));
    EXPECT_THAT(said,
                ElementsAre("  differs.c: objects differ", "  fails.c: free headers: no header",
                            MatchesRegex("  no_object.c: sys headers: .*: No such file.*"),
                            "freestanding: 5 files compiled both ways, 3 differ"));
}

TEST_F(FreestandingCheck, ForWindowsCrossCompilesWithoutTimeStamps) {
    EXPECT_THAT(check_with({"--words", "0", "--target", "windows"}), IsEmpty());
    EXPECT_EQ(said.front(), "0 instructions lifted into 0 files");
    // Without this option clang puts the time into a Windows object, and two equal compilations
    // could differ.
    const std::string start =
        "clang --target=x86_64-w64-mingw32 -mno-incremental-linker-compatible -c -O2 ";
    EXPECT_THAT(
        take_calls(),
        ElementsAre(StartsWith(start + "/"),
                    StartsWith(start + "-nostdlibinc -isystem R/runtime/freestanding/windows "
                                       "-isystem R/runtime/freestanding /")));
}

}  // namespace
}  // namespace ks::freestanding_check
