/*
 * Runs the compile step on a small made-up repository, mostly with a fake clang, and checks which
 * files it compiles, with which arguments, and what it says and leaves behind. The tests write
 * chunks of lifted C, start a run, and then look at the recorded compiler calls, the lines in said
 * and the files under build/obj. What one run leaves there steers the next, so in tests with
 * several runs their order matters. The real clang is used where the size of the objects is the
 * evidence.
 */
#include "compile/compile.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "compile/fallback.h"
#include "compile/logged_step.h"
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::compile {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test::error_of;
using test::must;

// Each statement is a line of its own, so the number given here is the one that the size limits
// are held against. Tests pick it right at a limit and one above, such as 5000 and 5001.
std::string function_of(std::string_view heading, std::size_t statements) {
    std::string text = fmt::format("{} {{\n", heading);
    for (std::size_t i = 0; i < statements; ++i)
        text += "  ++c->x;\n";
    return text + "}\n";
}

class Compile : public test::RecordedBuild {
protected:
    // The headers form a chain, runtime.h to lifted/all.h to context.h, so a change to the last
    // has to be found through two others. In funcs.h the name tick is also the beginning of tick2.
    Compile() {
        repo.write("runtime/runtime.h", "#pragma once\n#include \"lifted/all.h\"\n");
        repo.write("runtime/lifted/all.h", "#include \"context.h\"\n");
        repo.write("runtime/lifted/context.h",
                   "typedef unsigned long uint64_t;\ntypedef struct { int x; } Ctx;\n");
        repo.write("runtime/freestanding/math.h", "");
        write_lifted("funcs.h", "void tick(Ctx *c);\nvoid tick2(Ctx *c);\n");
    }

    void write_lifted(const std::string& name, std::string_view text) const {
        repo.write("build/gen_eh/" + name, text);
    }
    // The two include lines take 21 + 19 = 40 bytes, so a body of 9 characters makes a file of 49,
    // the size expected in the stamps further down.
    void write_chunk(const std::string& name, std::string_view body) const {
        write_lifted(name, fmt::format("#include \"runtime.h\"\n#include \"funcs.h\"\n{}", body));
    }

    // One job at a time keeps the recorded calls in the order in which the files are taken up.
    // Clearing said first leaves in it the lines of the last run only.
    Result<> compile(const Options& options = {.jobs = 1}) {
        said.clear();
        return run(repo.path(), tool, options, say);
    }

    // The C files that a successful run gives to the compiler, in order.
    Lines compiled() {
        must(compile());
        Lines names;
        // The command up to its last " -o " ends with the C file, so reading all of it as one path
        // leaves just that file's name.
        for (const std::string& call : take_calls())
            names.push_back(Path(call.substr(0, call.rfind(" -o "))).filename().string());
        return names;
    }
};

TEST_F(Compile, GivesClangItsFlagsAndNoneOfOurSwitches) {
    // The fake clang fails if either variable reaches its environment, whatever the case of its
    // letters. Level 2 may show only as -march=x86-64-v2.
    const test::ScopedEnv level("KS_CPU_LEVEL", "2");
    const test::ScopedEnv other("vantors_x", "1");
    install_tool("clang", "env | grep -i -e ^KS_ -e ^VANTOR && exit 1");
    repo.write("build/program2/gen_eh/c_0.c", "#include \"runtime.h\"\n");
    must(compile({.program = 2}));

    EXPECT_THAT(
        take_calls(),
        ElementsAre(
            "clang -c -O2 -ffp-contract=off -w -fno-strict-aliasing -mcx16 -fPIC "
            "-Dinline=inline __attribute__((always_inline)) -march=x86-64-v2 -nostdlibinc "
            "-isystem R/scripts/../runtime/freestanding/linux "
            "-isystem R/scripts/../runtime/freestanding -I R/scripts/../runtime "
            "-I R/scripts/../build/program2/gen_eh R/scripts/../build/program2/gen_eh/c_0.c "
            "-o R/build/program2/obj/c_0.obj"));
    EXPECT_THAT(
        said,
        ElementsAre(
            "compile: for this PC's processor (-march=x86-64-v2)",
            StartsWith(
                "1 of 1 C files to compile (0 up to date; headers: lifted/all.h lifted/context.h "
                "runtime.h; 0 prototype(s) removed or changed in funcs.h) after "),
            MatchesRegex(R"(\[1/1\] [0-9]+s)"),
            MatchesRegex(R"(compiled 1 files in [0-9]+s \(0 up to date; TOOLCHAIN=linux\); )"
                         R"(0 failed; 0 slow/fallback \(see R/.*/obj/_report.txt\))")));
}

// The compiler is given a copy with registers in locals, which goes once it has compiled; the
// lifted file itself stays as the lifter wrote it, and so do its stamps.
TEST_F(Compile, CompilesACopyWithRegistersInLocals) {
    const std::string chunk =
        "#include \"runtime.h\"\nvoid f_7100000000(Ctx *c) {\n  c->fn = "
        "0x7100000000ULL;\nL_7100000000: return;\n}\n";
    write_lifted("c_0.c", chunk);
    // The fake fails unless the file it is handed declares the local registers, so a run that
    // succeeds proves that the text was rewritten.
    install_tool("clang", "grep -q 'Ctx k_local' \"$source\" || exit 1");
    ASSERT_THAT(compiled(), ElementsAre("c_0.locals.c"));
    EXPECT_FALSE(exists(repo / "build/obj/c_0.locals.c"));
    EXPECT_EQ(repo.read("build/gen_eh/c_0.c"), chunk);

    // As the text stands with --registers-in-context, and again, since the choice is a flag.
    install_tool("clang");
    must(compile({.jobs = 1, .register_locals = false}));
    EXPECT_THAT(take_calls(), ElementsAre(HasSubstr(" R/scripts/../build/gen_eh/c_0.c -o ")));
}

// The declarations of what stays unoptimised include the runtime's headers ahead of the copy's
// first line, so the copy's word to those headers comes before them, on the command line.
TEST_F(Compile, TellsTheHeadersAboutTheCopyAheadOfTheUnoptimisedFunctions) {
    std::string statements;
    // The loop makes 5001 statements, since it includes 5000 itself. That takes the function over
    // the limit of 5000 and brings the -include into the command.
    for (std::uint64_t i = 0; i <= 5000; ++i)
        statements += fmt::format("L_{:x}: c->x[0] = 1;\n", 0x7100000000 + 4 * i);
    write_lifted("c_0.c",
                 "#include \"runtime.h\"\nvoid f_7100000000(Ctx *c) {\n  c->fn = "
                 "0x7100000000ULL;\n" +
                     statements + "}\n");
    install_tool("clang");
    must(compile());
    EXPECT_THAT(take_calls(),
                ElementsAre(HasSubstr(" -DKS_REGISTER_LOCALS=1 -include R/build/obj/c_0.optnone.h "
                                      "R/build/obj/c_0.locals.c -o ")));
}

// A function whose dispatch names every one of its 2,600 instructions has more than 5,000 lines; a
// table of two entries bounds it to two cases, and the rule counts what the compiler is given.
TEST_F(Compile, CountsTheLargeFunctionsWithTheirDispatchesBounded) {
    // A bounds check and a jump through a table of bytes. x8 is compared with 1, and anything
    // higher goes straight to 0x7100000020. Otherwise the target is 0x7100000020 + 4 * entry, with
    // the entry read at 0x7100100000 + x8.
    std::vector<std::string> statements = {
        "(void)(adds32(c, (uint32_t)c->x[8], ~(uint32_t)1ULL, 1));",
        "if (cond(c, 8)) goto L_7100000020;",
        "c->x[10] = (uint64_t)(0x7100100000ULL);",
        "c->x[9] = (uint64_t)(0x7100000020ULL);",
        "{  uint64_t a = c->x[10] + ((uint64_t)c->x[8]); c->x[11] = (uint64_t)(rd8(a));  }",
        "c->x[9] = (uint64_t)(c->x[9] + (c->x[11] << 2));",
        "{ jt = c->x[9]; goto L_dispatch; }",
    };
    // The filler brings the function to its length. Each of the 2600 statements gets a label line
    // and a case line, 5200 together and so over 5000; with two cases left, it is little more than
    // 2600.
    statements.resize(2600, "c->x[0] = (uint64_t)(c->x[0] + 1ULL);");
    statements.back() = "return;";
    std::string text =
        "#include \"runtime.h\"\nvoid f_7100000000(Ctx *c) {\n  c->fn = "
        "0x7100000000ULL;\n  uint64_t jt = 0;";
    for (std::size_t i = 0; i < statements.size(); ++i)
        text += fmt::format("\nL_{:x}: {}", 0x7100000000 + 4 * i, statements[i]);
    text += "\nL_dispatch: switch (jt) {";
    for (std::size_t i = 0; i < statements.size(); ++i)
        text += fmt::format("\n  case 0x{0:x}ULL: goto L_{0:x};", 0x7100000000 + 4 * i);
    write_lifted("c_0.c", text + "\n  default: call_indirect(c, jt); return; }\n}\n");

    CompileSettings settings = {
        .tool = tool,
        .folders = {repo / "runtime/freestanding", repo / "runtime", repo / "build/gen_eh"},
        .objects = repo / "build/obj",
        .time_limit = 900s,
    };
    // compile_with_fallback is called directly here, not through run, so the test makes the object
    // folder itself.
    must(make_folders(settings.objects));
    // With no read_image the table cannot be read, so the dispatch keeps its cases and the
    // function counts as large.
    EXPECT_EQ(compile_with_fallback(settings, "c_0.c").note, "1 fn(s) > 5000 stmts optnone");
    // Drops the call just recorded, so that the check below sees the second compilation alone.
    take_calls();

    // The entries 0 and 1: the statements at 0x7100000020 and 24.
    settings.read_image = [](std::uint64_t address, int) -> std::optional<std::uint64_t> {
        // Just the two bytes of the table can be read, and each holds its own index: entry 0 leads
        // to 0x7100000020 and entry 1 to 0x7100000020 + 4 * 1 = 0x7100000024.
        if (address < 0x7100100000 || address > 0x7100100001)
            return std::nullopt;
        return address - 0x7100100000;
    };
    // The copy is gone once it has compiled, so the fake keeps its text under a name that stays.
    install_tool("clang", "cp \"$source\" \"$(dirname \"$source\")/given.c\"");
    EXPECT_EQ(compile_with_fallback(settings, "c_0.c").note, "");
    EXPECT_THAT(take_calls(), ElementsAre(Not(HasSubstr("-include"))));
    const std::string given = repo.read("build/obj/given.c");
    EXPECT_TRUE(
        given.contains("\n  case 0x7100000020ULL: goto L_7100000020;\n  case "
                       "0x7100000024ULL: goto L_7100000024;\n  default: "));
    EXPECT_FALSE(given.contains("case 0x7100000028ULL"));
}

TEST_F(Compile, CompilesAgainExactlyWhatAChangeAffects) {
    write_chunk("a.c", "tick2(c);");
    // The longer text puts b.c at the head of the queue. The other two are 49 bytes each and
    // follow in order of name.
    write_chunk("b.c", "tick(c); /* the largest */");
    write_chunk("c.c", "other(c);");
    const Lines all = {"b.c", "a.c", "c.c"};
    ASSERT_EQ(compiled(), all);

    // Moves the time back by a whole hour, so that it differs however coarse the file system's
    // clock is, and leaves the contents alone.
    const auto age = [&](const char* name) {
        last_write_time(repo / name, last_write_time(repo / name) - 1h);
    };
    // The cases run in turn on one build, each from the state the last one left, so their order
    // matters: from "the target" on, the runs are for macos. An empty list means that nothing is
    // compiled. A changed time alone does not count for a C file, but it does for an object. When
    // tick is lost, a.c stays up to date although it uses tick2, so names are compared whole.
    const struct {
        const char* change;
        std::function<void()> make;
        Lines expected;
    } cases[] = {
        {"nothing", [] {}, {}},
        {"a file's time", [&] { age("build/gen_eh/a.c"); }, {}},
        {"a file's text, not its size", [&] { write_chunk("a.c", "tick2(d);"); }, {"a.c"}},
        {"an object's time", [&] { age("build/obj/c.obj"); }, {"c.c"}},
        {"an object gone", [&] { must(remove_file(repo / "build/obj/b.obj")); }, {"b.c"}},
        {"a new prototype",
         [&] {
             write_lifted("funcs.h", "void x(Ctx *c);\nvoid tick(Ctx *c);\nvoid tick2(Ctx *c);");
         },
         {}},
        {"a lost prototype", [&] { write_lifted("funcs.h", "void tick2(Ctx *c);\n"); }, {"b.c"}},
        {"an unused header", [&] { repo.write("runtime/unused.h", "x"); }, {}},
        {"a header's header", [&] { repo.write("runtime/lifted/context.h", "x"); }, all},
        {"a freestanding note", [&] { repo.write("runtime/freestanding/note.txt", ""); }, {}},
        {"a freestanding header", [&] { repo.write("runtime/freestanding/new.h", ""); }, all},
        {"another system's header",
         [&] { repo.write("runtime/freestanding/windows/new.h", ""); },
         {}},
        {"this system's header", [&] { repo.write("runtime/freestanding/linux/new.h", ""); }, all},
        {"the compiler", [&] { age("deps/llvm/bin/clang"); }, all},
        {"the target", [&] { tool.target = util::Target::macos; }, all},
        {"stamps of another form", [&] { repo.write("build/obj/_stamps.json", "[1]"); }, all},
        {"damaged stamps",
         [&] { repo.write("build/obj/_stamps.json", R"({"a.c":7,"b.c":{"cfg":1,"obj":"x"}})"); },
         all},
        {"no copy of funcs.h", [&] { must(remove_file(repo / "build/obj/_funcs.h.prev")); }, all},
    };
    for (const auto& [change, make, expected] : cases) {
        make();
        EXPECT_EQ(compiled(), expected) << change;
    }
    // said holds the lines of the last case, the one that removed the copy of funcs.h.
    EXPECT_THAT(said, Contains("no copy of the last funcs.h (R/build/obj/_funcs.h.prev): every "
                               "file is compiled"));
    // The size is still 49 although a.c was changed, because "tick2(d);" is as long as
    // "tick2(c);". A size alone could not show that change; the hash of the text does.
    EXPECT_THAT(repo.read("build/obj/_stamps.json"),
                MatchesRegex(R"(\{.*"a.c":\{"src":"[0-9a-f]{64}","size":49,"mtime":[0-9]+,)"
                             R"("obj":[0-9]+,"cfg":"[0-9a-f]{64}"\}.*\})"));
}

TEST_F(Compile, KeepsTheStampsInTheOrderInWhichTheyCame) {
    // ordered_json keeps the entries as they stand in the file. The plain json type would sort
    // them by name and hide the very thing under test.
    const auto stamped = [&] {
        Lines names;
        for (const auto& [name, stamp] :
             nlohmann::ordered_json::parse(repo.read("build/obj/_stamps.json")).items())
            names.push_back(name);
        return names;
    };
    write_chunk("a.c", "");
    write_chunk("b.c", "/* the largest */");
    write_chunk("c.c", "");
    write_chunk("d.c", "");
    must(compile());
    EXPECT_EQ(stamped(), (Lines{"b.c", "a.c", "c.c", "d.c"}));

    // The last entry takes the place of one that is dropped, and a new one goes to the end.
    write_chunk("a.c", "/**/");
    must(compile());
    EXPECT_EQ(stamped(), (Lines{"b.c", "d.c", "c.c", "a.c"}));
}

TEST_F(Compile, RemovesTheOutputsOfFilesThatAreGone) {
    write_chunk("a.c", "");
    // a.c exists, so its header must stay. b.txt has no C file either, but it must stay as well,
    // since its ending is not that of an output.
    for (const char* name : {"a.optnone.h", "b.obj", "b.optnone.h", "b.txt"})
        repo.write(Path("build/obj") / name, "");
    must(compile());
    EXPECT_THAT(said, IsSupersetOf({"removed b.obj (its C file is gone)",
                                    "removed b.optnone.h (its C file is gone)"}));
    EXPECT_THAT(must(list_folder(repo / "build/obj")),
                ElementsAre("_funcs.h.prev", "_report.txt", "_stamps.json", "a.obj", "a.optnone.h",
                            "b.txt"));
}

TEST_F(Compile, ReportsEveryFailureAndRetriesOnlyThose) {
    // grep prints the line it finds, so each failure has a text of its own, "broken 3" for c_3.c,
    // which can be looked for in the report.
    install_tool("clang", "grep broken \"$source\" && exit 1");
    for (int i = 0; i < 30; ++i)
        write_chunk(fmt::format("c_{}.c", i), i < 6 ? fmt::format("broken {}", i) : "");
    EXPECT_EQ(error_of(compile({.jobs = 4})), "6 C file(s) did not compile");
    // Each of the six failures gets its progress line, but the compiler's text is said for five of
    // them. The report, checked below, has all six.
    EXPECT_THAT(said, Contains(HasSubstr("s  FAILED c_")).Times(6));
    EXPECT_THAT(said, Contains(StartsWith("==== c_")).Times(5));
    EXPECT_THAT(said, IsSupersetOf({StartsWith("[25/30] "), StartsWith("[30/30] ")}));
    for (int i = 0; i < 6; ++i) {
        EXPECT_THAT(repo.read("build/obj/_report.txt"),
                    HasSubstr(fmt::format("\n==== c_{0}.c\nbroken {0}\n", i)));
    }

    // Forgets the calls of the first run. The 24 files that compiled must not come up again, which
    // leaves 30 - 24 = 6.
    take_calls();
    EXPECT_FALSE(compile());
    EXPECT_THAT(take_calls(), SizeIs(6));
}

TEST_F(Compile, SaysWhichInputIsMissing) {
    write_lifted("a.c", "#include \"gone.h\"\n");
    EXPECT_EQ(shortened(error_of(compile())),
              "header gone.h (included by the lifted files) not found in R/scripts/../runtime or "
              "R/scripts/../build/gen_eh");
    EXPECT_EQ(shortened(error_of(compile({.program = 1}))),
              "R/scripts/../build/program1/gen_eh: No such file or directory");
    // gone.h is still missing at this point, so the error shows that the compiler is looked for
    // before the headers.
    tool.clang = (repo / "no-clang").string();
    EXPECT_EQ(shortened(error_of(compile())), "R/no-clang: No such file or directory");
}

TEST_F(Compile, PastTheTimeLimitTakesBothFallbacks) {
    // The second argument, after -c, is the optimisation level. Any level but -O0 sleeps far
    // beyond the limit of 50 ms. With exec the sleep takes the place of the shell, so that ending
    // the process ends the sleep too.
    install_tool("clang", "[ \"$2\" = -O0 ] || exec sleep 600");
    std::atomic<int> attempts = 0;
    tool.hook = [&](Command&) { ++attempts; };
    // These sizes sit on either side of the lowest limit: with 312 statements small stays
    // optimised, and with 313 f does not. The list below must therefore name f and u but not
    // small.
    write_chunk("a.c", function_of("void small(Ctx *c)", 312) + function_of("void f(Ctx *c)", 313) +
                           function_of("void u(Ctx *c, uint64_t rp)", 1250));
    must(compile({.time_limit = 50ms}));

    // No function is above the middle level, so that attempt would only repeat the first.
    EXPECT_EQ(attempts, 3);
    // The header comes from the second of three attempts: the file as it is, then with f and u
    // unoptimised, then all of it at -O0. It stays in the folder although the last command no
    // longer includes it.
    EXPECT_EQ(repo.read("build/obj/a.optnone.h"),
              "#include \"runtime.h\"\n"
              "void f(Ctx *c) __attribute__((optnone, noinline));\n"
              "void u(Ctx *c, uint64_t rp) __attribute__((optnone, noinline));\n");
    EXPECT_THAT(take_calls().back(),
                AllOf(StartsWith("clang -c -O0 "), Not(HasSubstr("-include"))));
    EXPECT_THAT(repo.read("build/obj/_report.txt"),
                ContainsRegex(R"(a\.c {10,}[0-9]+s  WHOLE FILE -O0 \(time limit hit 3x\))"));
}

TEST_F(Compile, TheRealClangLeavesHugeFunctionsUnoptimised) {
    tool.clang = test::llvm_tool("clang");
    // When optimised, the additions in huge fold into one and the object stays small. Left
    // unoptimised, each is carried out by itself, and 5001 of them need more than 5000 bytes. The
    // two sizes thus show that the limit lies between 5000 and 5001 statements.
    const auto chunk = [](std::size_t statements) {
        return function_of("static void huge(Ctx *c)", statements) +
               "void f(Ctx *c) { huge(c); }\n";
    };
    write_chunk("at.c", chunk(5000));
    write_chunk("over.c", chunk(5001));
    must(compile());
    EXPECT_LT(file_size(repo / "build/obj/at.obj"), 5000u);
    EXPECT_GT(file_size(repo / "build/obj/over.obj"), 5000u);
    EXPECT_THAT(repo.read("build/obj/_report.txt"), EndsWith("s  1 fn(s) > 5000 stmts optnone\n"));
}

TEST(StepTime, SwitchesToMinutesAtSixtySeconds) {
    EXPECT_EQ(step_time(12.34), "12.3s");
    // 187.9 is 3 * 60 + 7.9. The fraction is cut off, not rounded up to 8, and the seconds are
    // filled up to two digits.
    EXPECT_EQ(step_time(187.9), "3m07s");
}

}  // namespace
}  // namespace ks::compile
