/*
 * Runs the real ksbuild setup command on a small dump built from source, in a fresh workspace per
 * test. steps_of runs a setup that must succeed and keeps its output, which greeting then uses to
 * start the built game and read four letters from its trace. refusal_of runs one that must fail
 * and gives its last line. The tests check which steps run again after a change, and that dumps
 * survive kills, moves, other dumps and failures.
 */
#include <gmock/gmock.h>

#include "base/elf_records.h"
#include "base/hash.h"
#include "base/text.h"
#include "image/nso.h"
#include "mods/patch.h"
#include "setup/options.h"
#include "tests/guest/support/guest_program.h"

namespace ks::setup {
namespace {

namespace fs = std::filesystem;
using test::must;
using testing::HasSubstr;
using Digests = std::map<Path, std::string>;

constexpr std::string_view all_steps = "deps verify convert mods tables lift compile link check";

// A folder that cannot be listed, such as one not made yet, gives an empty map. That suits the
// moments when a killed run has left no targets.
Digests digests_of(const Path& folder) {
    Digests digests;
    for (const Path& name : list_files(folder).value_or(std::vector<Path>()))
        digests[name] = must(sha256_file(folder / name));
    return digests;
}

class SetupCommand : public testing::Test {
protected:
    // The folder names contain spaces, an apostrophe and umlauts, so each test also exercises the
    // quoting of paths.
    SetupCommand() {
        test::output_of(
            test::project_script("sample/make-dump")
                .add(dump, test::repository() / "tests/tools/ksbuild/setup/testdata/greeting.c"));
        folder.write("my dümp/romfs/data/level one", "1");
        test::output_of(test::project_script("scripts/make-workspace").add(work));
    }

    Command setup(const util::Arguments& options = {}) const {
        return Command{test::program("ksbuild"), {"setup", "--repo", work}}.add_all(options);
    }

    // The names of the steps that ran, all of which must succeed.
    std::string steps_of(const util::Arguments& options = {}) {
        output = test::output_of(setup(options));
        std::vector<std::string_view> names;
        for (const std::string_view line : split_lines(output)) {
            // In a line such as "[1/9] deps: ok  ...", the part before the colon has the words
            // "[1/9]" and "deps", and the second is the step.
            if (line.starts_with('[') && line.contains(": ok  "))
                names.push_back(split_words(split(line, ':')[0])[1]);
        }
        return fmt::to_string(fmt::join(names, " "));
    }

    // The last line of a run that must fail.
    std::string refusal_of(const util::Arguments& options) const {
        const RunOutput run = run_captured(setup(options));
        EXPECT_NE(run.code, 0) << run.text;
        return std::string(split_lines(run.text).back());
    }

    // Starts the game with the very command that the setup printed.
    std::string greeting() const {
        const std::string_view marker = "Start the game: ";
        // Needs the output of an earlier steps_of call that printed the start line.
        test::output_of({"sh", {"-c", output.substr(output.find(marker) + marker.size())}});
        const std::string trace = must(read_text(work / "build/run/boot_trace.txt"));
        // "greeting: " is 10 characters long, and the four letters after it are the text the
        // patches change.
        return trace.substr(trace.find("greeting: ") + 10, 4);
    }

    // The order of the members matters: dump and work are built from folder, and first_run from
    // dump.
    const test::Scratch folder;
    const Path dump = folder / "my dümp", work = folder / "Kestrel's földer";
    const util::Arguments first_run = {"--dump", dump, "--accept-modified"};
    std::string output;
};

TEST_F(SetupCommand, BuildsOnceAndAgainOnlyWhatChanged) {
    const Digests original = digests_of(dump);
    // The sample is not the dump the manifest describes, so it is refused until --accept-modified
    // is given.
    EXPECT_THAT(refusal_of({"--dump", dump}), HasSubstr("--accept-modified"));
    EXPECT_EQ(steps_of(first_run), all_steps);
    EXPECT_THAT(output, testing::AllOf(HasSubstr("[1/9] deps ...\n"), HasSubstr("\nwarning: "),
                                       HasSubstr(" this run\n")));
    EXPECT_EQ(greeting(), "abcd");
    EXPECT_EQ(steps_of(), "deps mods");

    const std::string elf_file = must(read_text(work / "targets/exefs/main.elf"));
    // Converts the text's place in the ELF file to the offset that the patches use: take off where
    // the image begins in the file, then add the size of the NSO header.
    const std::uint32_t offset =
        elf_file.find("abcd") - elf::image_file_offset + pchtxt::nso_header_size;
    folder.write(work / "mods/text/a.pchtxt", fmt::format("@enabled\n{:x} \"T\"", offset));
    // One IPS32 record: a four-byte offset, swapped to big-endian, a two-byte length of 1, and the
    // byte "I". It lands one byte after the "T" of the other patch, which turns "abcd" into
    // "TIcd".
    folder.write(work / "mods/ips" / (must(nso::read_build_id(dump / "exefs/main")) + ".ips"),
                 fmt::format("IPS32{}{}IEEOF", record_bytes(std::byteswap(offset + 1)).text(),
                             std::string{0, 1}));
    EXPECT_EQ(steps_of(), "deps mods tables lift compile link check");
    EXPECT_EQ(greeting(), "TIcd");
    // Leaving out the mods step makes the tables without the patches. The next full run must
    // notice that and make them again.
    steps_of({"--only", "convert,tables"});
    EXPECT_THAT(steps_of(), testing::StartsWith("deps mods tables")) << "they saw no patches";
    folder.write(work / "config/mods.ini", "[mods]\ntext = off\nips = off");
    steps_of();
    EXPECT_EQ(greeting(), "abcd");

    EXPECT_EQ(refusal_of({"--dump", folder.path()}),
              fmt::format("{} is not a dump of the game: it has no folder exefs", folder.path()));
    // Losing one product of convert brings back convert and the steps after it.
    fs::remove(work / "targets/exefs/sdk.elf");
    EXPECT_THAT(steps_of({"--accept-modified"}),
                testing::EndsWith("convert mods tables lift compile link check"));
    // None of the runs above may have changed the dump.
    EXPECT_EQ(digests_of(dump), original);
}

// A run is killed as soon as it announces one step after the other.
TEST_F(SetupCommand, AKilledMoveLosesNothingAndTheNextRunFinishes) {
    const Digests original = digests_of(dump);
    util::Arguments options = first_run;
    options.emplace_back("--move-dump");
    // The program writes into a pipe in the background. grep -q ends at the first line that
    // announces the step, and kill -9 then gives the program no chance to tidy up. The pipe is
    // made anew for each call.
    const Path killer = folder.write_script(
        "kill-at", R"(step=$1; shift; fifo=$0.fifo; rm -f "$fifo"; mkfifo "$fifo"
"$@" >"$fifo" & grep -q -F "] $step ..." "$fifo"; kill -9 $!; wait)");
    for (const std::string_view step : step_names) {
        run_captured(
            Command{killer}.add(step, test::program("ksbuild")).add_all(setup(options).arguments));
        // In the middle of a move a file may be in the dump or already in targets. Together the
        // two must still hold each original file with its contents.
        Digests now = digests_of(dump);
        now.merge(digests_of(work / "targets"));
        EXPECT_THAT(now, testing::IsSupersetOf(original)) << "killed in " << step;
    }
    steps_of(options);
    EXPECT_EQ(greeting(), "abcd");
    EXPECT_FALSE(exists(dump / "romfs"));
    EXPECT_EQ(steps_of(), "deps mods");
}

TEST_F(SetupCommand, AnotherDumpNeitherMixesWithNorDestroysTheLast) {
    // The second dump has the same file under another folder, so leftovers of one dump would show
    // in the other's list.
    const Path second = folder / "second";
    fs::copy(dump, second, fs::copy_options::recursive);
    fs::rename(second / "romfs/data", second / "romfs/other");
    const auto convert = [&](const Path& from, const char* option) {
        steps_of({"--dump", from, "--accept-modified", "--only", "verify,convert", option});
        return must(list_files(work / "targets/romfs"));
    };
    EXPECT_EQ(convert(second, "--jobs=1"), std::vector<Path>{"other/level one"});
    EXPECT_EQ(convert(dump, "--move-dump"), std::vector<Path>{"data/level one"});
    // The line before moved the first dump, so targets holds the only copy of its file. This run
    // has to set it aside, whereas the second dump's files could be dropped, as their source
    // remains.
    EXPECT_EQ(convert(second, "--jobs=1"), std::vector<Path>{"other/level one"});
    EXPECT_TRUE(is_file(work / "targets/earlier_dump_1/romfs/data/level one"));
}

TEST_F(SetupCommand, AMovedDumpOutlivesTheBuildFolderAndItsOldPlace) {
    const Path second = folder / "second";
    fs::copy(dump, second, fs::copy_options::recursive);
    fs::rename(second / "romfs/data", second / "romfs/other");
    // This file has the name of a product of convert, but it belongs to the dump's owner. The move
    // must leave it alone.
    folder.write(dump / "exefs/main.elf", "the player's own");
    steps_of({"--dump", dump, "--move-dump", "--only", "convert"});
    EXPECT_EQ(folder.read(dump / "exefs/main.elf"), "the player's own");

    // The saved state lies in this folder. The next run names no dump and still has to work from
    // the files already moved.
    fs::remove_all(work / "build");
    steps_of({"--accept-modified", "--only", "verify,convert"});

    // A different dump now stands at the old place. It must be picked up, and the files moved
    // earlier are set aside, not overwritten.
    fs::remove_all(dump);
    fs::rename(second, dump);
    steps_of({"--only", "convert"});
    EXPECT_EQ(must(list_files(work / "targets/romfs")), std::vector<Path>{"other/level one"});
    EXPECT_TRUE(is_file(work / "targets/earlier_dump_1/romfs/data/level one"));
}

TEST_F(SetupCommand, EachFailureEndsWithOneClearLine) {
    // A launcher reads the compile log from the size that it has when the step begins.
    folder.write(work / "build/logs/compile.log", "[9/9] an earlier run\n");
    // A folder in place of the state file makes the run fail. The old log must be emptied even so,
    // or its last line would pass for progress of this run.
    fs::create_directories(work / "build/setup_state.json");
    EXPECT_THAT(refusal_of({"--only", "compile"}), HasSubstr("setup_state.json"));
    EXPECT_EQ(folder.read(work / "build/logs/compile.log"), "");
    fs::remove(work / "build/setup_state.json");

    EXPECT_EQ(refusal_of({}), "no dump yet: name its folder with --dump");
    EXPECT_EQ(refusal_of({"--fast"}), "ksbuild setup: error: unrecognized arguments: --fast");
    EXPECT_THAT(refusal_of({"--llvm", folder.path()}),
                testing::StartsWith("clang does not work: install"));

    // A limit on the size of files stands in for a full disk.
    const RunOutput full = run_captured(Command{
        "sh",
        {"-c", "trap '' XFSZ; ulimit -f 64; exec \"$@\"", "sh",
         test::program("ksbuild")}}.add_all(setup(first_run).arguments));
    // Ignoring XFSZ lets the write fail with an error instead of killing the process, and the
    // program inherits that through exec. The pattern allows exactly one line after FAILED.
    EXPECT_THAT(full.text, testing::ContainsRegex("convert: FAILED\n[^\n]*: File too large\n$"));
    // What the failed run left behind must not hinder this one, which also relies on the dump's
    // folder being remembered.
    EXPECT_EQ(steps_of({"--only", "convert"}), "convert");

    Bytes sdk = must(read_file(dump / "exefs/sdk"));
    // Flipping one bit of the stored digest makes it disagree with contents that are themselves
    // unchanged.
    sdk[0xA0] ^= 1;  // a digest
    must(replace_file(dump / "exefs/sdk", sdk));
    EXPECT_THAT(refusal_of(first_run), testing::EndsWith("exefs/sdk is damaged: dump it again"));
    fs::remove(dump / "exefs/main.npdm");
    // The sdk is still damaged here, yet the last line names the missing file.
    EXPECT_THAT(refusal_of(first_run), testing::EndsWith("exefs/main.npdm is missing"));
}

}  // namespace
}  // namespace ks::setup
