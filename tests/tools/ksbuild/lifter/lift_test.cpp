/*
 * Lifts whole modules into scratch folders and checks the report, the files and the errors. Two
 * tests compare the output with golden copies, for a small built module and for the fixture game.
 * The others check properties: the same output for different numbers of workers, no rewriting of
 * unchanged chunks, and a definition for the functions that the generated text names. Most go
 * through run_lift, which makes reports comparable by removing the times.
 */
#include "lifter/lift.h"

#include <gmock/gmock.h>

#include <map>
#include <random>

#include "base/hash.h"
#include "base/text.h"
#include "image/nso.h"
#include "test_module.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/golden/golden.h"

namespace ks::lifter::eh {
namespace {

using namespace test::op;

using Files = std::map<std::string, std::string>;

// The map sorts by name, which directory_iterator does not promise, so two folders can be compared
// and listed in a stable order.
Files files_in(const Path& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = test::must(read_text(entry));
    return files;
}

// The report, without the times.
std::string run_lift(const Image& image, const Path& folder, unsigned workers = 2) {
    std::string report;
    const auto say = [&](std::string_view line) {
        // A line ending in "s)" is cut at its last '(', which leaves the spaces before it; hence
        // the trailing blanks in the expected report. A line ending in "need none)" stays whole.
        report.append(line.ends_with("s)") ? line.substr(0, line.rfind('(')) : line) += '\n';
    };
    test::must(lift(image, folder, say, {.workers = workers, .census = false}));
    return report;
}

TEST(Lift, WritesTheFilesOfAVariedModule) {
    const test::Scratch scratch;
    // The first round finds 7 functions and 1 extra branch target, which a second round takes up
    // as a function: 7 + 1 = 8 in the total.
    EXPECT_EQ(run_lift(test::varied_module(0x7c).image(), scratch / "new/gen"),
              "exception tables of main: 2 functions with an LSDA, 3 landing pads, 1 functions "
              "entered through nro_catch_call (0 call-site records lead straight to "
              "__clang_call_terminate and need none)\n"
              "FDE function starts: 2\n"
              "function entries: 7  \n"
              "discovery: 7 functions, 1 extra branch targets  \n"
              "discovery: 1 functions, 0 extra branch targets  \n"
              "functions: 8   files: 1 (1 rewritten)   instructions: 22   not translated: 3   \n"
              "resume entries: 3 landing pads (0 pads of the tables are in no lifted function), 1 "
              "functions through nro_catch_call\n");
    EXPECT_THAT(test::must(list_folder(scratch / "new/gen")),
                testing::ElementsAre("c_0000.c", "funcs.h", "imports.c", "table.c"));
    for (const auto& [name, text] : files_in(scratch / "new/gen"))
        golden::check("lift_varied/" + name, text);
}

TEST(Lift, OfTheFixtureGameIsUnchanged) {
    const nso::Converted main = test::must(nso::nso2elf(golden::fixture("main.nso")));
    test::Scratch work;
    const std::string report = run_lift(test::must(load_image(main.elf)), work.path());

    std::string text =
        fmt::format("{}\n{}  main.elf\n", fmt::join(main.log, "\n"), hex(sha256(main.elf)));
    for (const auto& [name, contents] : files_in(work.path()))
        text += fmt::format("{}  {}\n", hex(sha256(bytes_of(contents))), name);
    for (const std::string_view line : split_lines(report))
        text += fmt::format("{}\n", trim(line));

    // Asked before golden::check so that on a mismatch the folder is kept and named in the
    // failure.
    if (!golden::accepts("lift_main.txt", text)) {
        ADD_FAILURE() << "the lift is kept in " << work.keep().native()
                      << ": diff -r it with an older build's "
                         "`ksbuild lift <ELF> <dir> --no-patches`";
    }
    golden::check("lift_main.txt", text);
}

// More functions than one task of the discovery takes, in three chunks.
Image spread_image() {
    test::TestModule module(0xa0004);
    for (int at = 0x10; at < 0x2000; at += 8) {
        module.add_pointer(at);
        // The branch skips 12, 20 or 28 bytes and so lands on the RET of one of the next three
        // functions, not on its start: from 0x10, with 0x10 % 3 = 1, it reaches 0x24, the second
        // word of the function at 0x20.
        module.put(at, {b(at % 3 * 8 + 12), ret});
    }
    // These lie on both sides of chunk borders. A chunk covers 0xc000 bytes, so 0xbffc is in
    // c_0000.c, 0xc000 in c_0001.c, and 0xa0000 / 0xc000 = 13 puts the last two in c_000d.c.
    for (const int at : {0x2000, 0xbffc, 0xc000, 0x9fffc, 0xa0000})
        module.add_pointer(at);
    Image image = module.image();
    image.patched_words[game_base + 0xa0000] = ret;
    return image;
}

TEST(Lift, DoesNotDependOnTheWorkersAndLeavesUnchangedChunksAlone) {
    const test::Scratch scratch;
    Image image = spread_image();
    EXPECT_EQ(run_lift(image, scratch / "one", 1), run_lift(image, scratch / "gen", 8));
    const Files files = files_in(scratch / "gen");
    EXPECT_TRUE(files == files_in(scratch / "one"));
    EXPECT_TRUE(files.at("c_0000.c").contains("void f_710000bffc("));
    EXPECT_TRUE(files.at("c_0001.c").contains("void f_710000c000("));

    // Moving the times back a day makes a rewrite visible however coarse the file system's clock
    // is.
    const auto long_ago = last_write_time(scratch / "gen/c_0000.c") - std::chrono::hours(24);
    for (const char* name : {"gen/c_0000.c", "gen/c_000d.c"})
        last_write_time(scratch / name, long_ago);
    // The folder may be the user's own: only what the lift names is its to remove.
    for (const char* name : {"gen/c_00ff.c", "gen/notes.txt", "gen/main.c", "gen/c_12.c"})
        scratch.write(name, "old");
    // Changes one word of the last chunk, so only c_000d.c may be rewritten.
    image.patched_words[game_base + 0xa0000] = nop;

    EXPECT_TRUE(run_lift(image, scratch / "gen").contains("files: 3 (1 rewritten)"));
    EXPECT_EQ(last_write_time(scratch / "gen/c_0000.c"), long_ago);
    EXPECT_NE(last_write_time(scratch / "gen/c_000d.c"), long_ago);
    EXPECT_FALSE(is_file(scratch / "gen/c_00ff.c"));
    for (const char* name : {"gen/notes.txt", "gen/main.c", "gen/c_12.c"})
        EXPECT_TRUE(is_file(scratch / name)) << name;
}

// Discovery looks at branches without writing any text, and must still agree with the emitter.
TEST(Lift, DefinesEveryFunctionThatItsTextCalls) {
    std::mt19937 random(1);
    test::TestModule module(0x2000);
    for (std::size_t at = 0x10; at < 0x2000; at += 4) {
        // A multiple of 4 from -128 to 124, so branches near either end of the text can also leave
        // it.
        const int offset = static_cast<int>(random() % 64) * 4 - 128;
        // The 19-bit word offset of B.cond and CBZ, from bit 5 up. TBZ has only 14 bits there, so
        // its choice masks off bits 19 and above, which would change the bit it tests.
        const std::uint32_t near = (offset / 4 & 0x7ffff) << 5;
        const std::uint32_t choices[] = {b(offset),
                                         bl(offset),
                                         0x54000000 | near,
                                         0x34000000 | near,
                                         0x36000000 | (near & 0x7ffff),
                                         br(1),
                                         ret};
        module.put(at, {random() % 3 ? nop : choices[random() % std::size(choices)]});
    }
    const test::Scratch scratch;
    run_lift(module.image(), scratch.path());
    const std::string text = scratch.read("c_0000.c");
    // `name` keeps its leading space, so "void" + name gives "void f_...". One file is enough, as
    // 0x2000 bytes fit in the first chunk.
    for (std::size_t at = 0; (at = text.find(" f_", at + 1)) != text.npos;) {
        const std::string name = text.substr(at, text.find('(', at) - at);
        ASSERT_TRUE(text.contains("void" + name + "(")) << name;
    }
}

TEST(Lift, ReportsWhatItCannotWrite) {
    const Image image = test::varied_module().image();
    const test::Scratch scratch;
    const auto error_in = [&](const Path& folder) {
        return test::error_of(lift(image, folder, [](std::string_view) {}));
    };
    // Writing a file below c_0000.c makes that name a folder, so the lift cannot open it as its
    // output. In the second case a plain file stands where a parent folder is needed.
    const Path file = scratch.write("gen/c_0000.c/file", "");
    EXPECT_EQ(error_in(scratch / "gen"), file.parent_path().string() + ": Is a directory");
    EXPECT_EQ(error_in(file / "gen"), (file / "gen").string() + ": Not a directory");
}

}  // namespace
}  // namespace ks::lifter::eh
