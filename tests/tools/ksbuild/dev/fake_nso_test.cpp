/*
 * Checks the tool that turns generated C into an NSO file. Two tests look at text alone: the C
 * made from a count and a seed, and the parsed command line. The other two run the build, once
 * with the real clang, whose output is converted back to ELF and read by readelf, and once with a
 * script that fails.
 */
#include "dev/fake_nso.h"

#include <gmock/gmock.h>

#include "dev/fake_source.h"
#include "image/nso.h"
#include "tests/support/support.h"

namespace ks::fake {
namespace {

using test::error_of;
using test::must;
using testing::HasSubstr;

TEST(FakeNso, TheSourceDependsOnlyOnCountAndSeed) {
    EXPECT_EQ(gen_c(30, 1), gen_c(30, 1));
    EXPECT_NE(gen_c(30, 1), gen_c(30, 2));
    // The table at the end takes each third function: for 30 that is g0 to g27, ten entries.
    EXPECT_THAT(gen_c(30, 1),
                testing::EndsWith("= {g0, g3, g6, g9, g12, g15, g18, g21, g24, g27};\n"));
    // With no functions the table follows the typedefs directly and is empty.
    EXPECT_THAT(gen_c(0, 1),
                testing::EndsWith("u32;\ni64 (*const gtable[])(i64, u64, double, float) = {};\n"));
}

TEST(FakeNso, OptionsTakeWhateverFollows) {
    // --no-relax stands after --ld, so it is taken as its value and not as an option of its own. A
    // plus sign is accepted, so +7 gives 7, while -1 is refused below.
    const Options options =
        must(parse({"o.nso", "--ld", "--no-relax", "40", "--extra", "x.s", "--seed", "+7"}));
    EXPECT_EQ(fmt::format("{} {} {} {} {}", options.output, options.function_count, options.seed,
                          options.extra_sources.at(0), options.linker_flags.at(0)),
              "o.nso 40 7 x.s --no-relax");
    EXPECT_EQ(error_of(parse({"o", "--ld"})), "--ld needs a value");
    EXPECT_EQ(error_of(parse({"o", "--seed", "-1"})), "--seed -1: a number");
    EXPECT_EQ(error_of(parse({"o", "x", "y"})), "x: a number of functions");
    EXPECT_THAT(error_of(parse({"o", "1", "y"})), testing::StartsWith("usage: fake-nso"));
}

TEST(FakeNso, ConvertsToAFileThatReadelfAcceptsWithoutAWarning) {
    const test::Scratch folder;
    const Options options{
        .output = folder / "main",
        .function_count = 20,
        .extra_sources = {folder.write("extra.c", "int extra_function(void) { return 1; }")},
    };
    must(fake_nso(source_folder(test::repository()), test::llvm_tool("clang"), options));
    const nso::Converted converted = must(nso::nso2elf(must(read_file(options.output))));
    EXPECT_TRUE(converted.hashes_ok);

    const std::string listing =
        test::output_of({"readelf", {"-aW", folder.write("main.elf", converted.elf).string()}});
    EXPECT_THAT(listing, HasSubstr("extra_function"));
    // readelf puts its own name before its warnings, so that prefix anywhere in the output means a
    // complaint about the file.
    EXPECT_FALSE(listing.contains("readelf: ")) << listing;
}

TEST(FakeNso, AFailingCompilerIsQuotedAndLeavesNothingBehind) {
    const test::Scratch folder, temporary;
    const Path clang = folder.write_script("clang", "echo broken; exit 1");
    // Temporary files go to a folder that starts empty, so anything the failed build left would
    // show there.
    const test::ScopedEnv variable("TMPDIR", temporary.path().string());
    EXPECT_EQ(error_of(fake_nso(folder.path(), clang.string(), {.output = folder / "main"})),
              fmt::format("{} failed:\nbroken\n", clang));
    EXPECT_TRUE(is_empty(temporary.path()));
}

}  // namespace
}  // namespace ks::fake
