/*
 * Runs the sample/make-dump script on small C sources and checks the dump, both directly and by
 * feeding it to ksbuild. Steps that must succeed go through output_of, which throws on failure;
 * where failure is the point, run_captured keeps the result for the checks.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using test::output_of;
using testing::HasSubstr;

// CFLAGS defines ENTRY as nnMain, so the sources below write ENTRY for the function that the
// program starts with.
Command make_dump(const Path& out, const Path& source) {
    return {.program = test::repository() / "sample/make-dump",
            .arguments = {out, source},
            .environment = {{"KESTREL_BUILD", test::build_folder()}, {"CFLAGS", "-DENTRY=nnMain"}}};
}

Command ksbuild(const auto&... arguments) {
    return Command{test::program("ksbuild")}.add(arguments...);
}

TEST(MakeDump, GivesTablesAllThatItLooksFor) {
    const test::Scratch repo;
    const Path exefs = repo / "targets/exefs";
    output_of(make_dump(repo / "targets", repo.write("main.c", "void ENTRY(void) {}")));
    // The scratch folder takes the repository's place for ksbuild, so the headers read below come
    // from this run and not from the real tree.
    std::filesystem::create_directory_symlink(test::repository() / "games", repo / "games");
    // std::filesystem::copy makes the last folder of its target but not the parents, so runtime
    // has to exist first.
    test::must(make_folders(repo / "runtime"));
    std::filesystem::copy(test::repository() / "runtime/gen_static", repo / "runtime/gen_static");
    output_of(ksbuild("nso2elf", exefs / "main", exefs / "main.elf"));
    output_of(ksbuild("nso2elf", exefs / "subsdk0", exefs / "subsdk0.elf"));

    const std::string log = output_of(ksbuild("tables", repo.path()));
    EXPECT_THAT(log, testing::Not(HasSubstr("is not a symbol")));
    EXPECT_THAT(log, HasSubstr("not translated: 0 "));
    EXPECT_THAT(repo.read("runtime/gen/nvn_devinfo.h"), HasSubstr("{\n    55, 12, 0, 0, 256, 0,"));
    EXPECT_THAT(repo.read("runtime/gen/nvn_sdk_addrs.h"), HasSubstr("SDKA_format_count 0x9dull"));

    EXPECT_EQ(split_lines(output_of(ksbuild("nvn-procs", "--repo", repo.path()))).size(), 535u);
    // MatchesRegex must match the whole output, so nothing else may be printed, and output_of
    // shows that an unknown name does not make the command fail.
    EXPECT_THAT(
        output_of(ksbuild("nvn-procs", exefs / "sdk.elf", "nvnQueueFinish", "nvnNope")),
        testing::MatchesRegex("addr [0-9a-f]+ nvnQueueFinish\n# nvnNope: not in this sdk\n"));
}

TEST(MakeDump, FailsWithTheCompilersMessage) {
    const test::Scratch folder;
    const RunOutput run =
        run_captured(make_dump(folder / "dump", folder.write("a.c", "#error no")));
    EXPECT_FALSE(run.ok());
    EXPECT_THAT(run.text, HasSubstr("error: no"));
    EXPECT_FALSE(is_file(folder / "dump/exefs/main"));
}

TEST(MakeDump, RefusesAProgramAsLargeAsTheGame) {
    const test::Scratch folder;
    const auto dump_of_size = [&](std::size_t bytes) {
        // The 1 in the initializer keeps the array out of zero-filled memory, so its bytes count
        // in the program's file.
        const Path source = folder.write(
            "a.c", fmt::format("char big[{}] = {{1}};\nvoid ENTRY(void) {{ big[1] = 2; }}", bytes));
        return run_captured(make_dump(folder / "dump", source));
    };
    EXPECT_TRUE(dump_of_size(15 << 20).ok());
    // The array alone is 16777216 bytes, the full 16 MiB, before any code is added; 15 MiB leaves
    // room.
    const RunOutput run = dump_of_size(16 << 20);
    EXPECT_FALSE(run.ok());
    EXPECT_THAT(run.text, HasSubstr("larger than 16 MiB"));
    // The accepted run wrote to the same folder, so this also shows that its program does not stay
    // behind.
    EXPECT_FALSE(is_file(folder / "dump/exefs/main"));
}

}  // namespace
}  // namespace ks
