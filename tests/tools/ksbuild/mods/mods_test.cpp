/*
 * Builds a small game and mod folders on disk, then checks the way from files and settings to
 * patched bytes and to the printed tree. The fixture's apply() selects patches with collect_mods
 * and hands them to apply_mods, which changes elf_file in place and passes its report on line by
 * line. Report and tree are compared with literal text, so their wording and order are part of
 * what is checked.
 */
#include <gmock/gmock.h>

#include "image/nso.h"
#include "image/nso_writer.h"
#include "mods/apply.h"
#include "mods/report.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/image/tiny_module.h"

namespace ks::pchtxt {
namespace {

using namespace std::string_literals;
using test::must;
using testing::ElementsAre;
using testing::StartsWith;

// The tree's last line: its state, sixteen hexadecimal digits. (The regular expressions of
// GoogleTest's Windows build have no character classes.)
bool is_state_line(const std::string& line) {
    // The min keeps substr from throwing on a line shorter than six characters.
    const std::string digits = line.substr(std::min<std::size_t>(line.size(), 6), 16);
    return line.size() == 23 && line.starts_with("state\t") && line.ends_with('\t') &&
           digits.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class Mods : public testing::Test {
protected:
    Result<std::size_t> apply(std::string_view ini) {
        const auto patches = KS_TRY(collect_mods(folder / "mods", main, ModSettings::parse(ini)));
        return apply_mods(elf_file, patches,
                          [this](std::string_view line) { report.emplace_back(line); });
    }

    // The order of these members matters: main is written into folder from nso_file before
    // read_build_id opens it.
    const test::Scratch folder;
    const Bytes nso_file = must(fake::elf_to_nso(record_bytes(test::TinyModule{})));
    const Path main = folder.write("main", nso_file);
    const std::string build_id = must(nso::read_build_id(main)).substr(0, 40);
    Bytes elf_file = must(nso::nso2elf(nso_file)).elf;
    std::vector<std::string> report;
};

TEST_F(Mods, ApplyInOrderAsTheSettingsSay) {
    folder.write("mods/a/p.pchtxt",
                 "// One\n@enabled\n1100 0011\n// Two\n@disabled\n1102 00\n@enabled\n1110 ff");
    // One run: offset 0x1101, length 0, run length 17, byte 0x22. EOF is a literal of its own
    // because \x22 would take its E as a further digit.
    folder.write("mods/B/exefs/" + build_id + ".IPS", "PATCH\0\x11\1\0\0\0\x11\x22"s + "EOF");
    folder.write("mods/c/other.pchtxt", "@nsobid-1234\n@enabled\n1100 ee");
    folder.write("mods/off/broken.pchtxt", "nonsense");

    // Keys ignore case, so "Off" skips the folder whose file would not parse. The 2 + 1 + 17 bytes
    // written overlap and cover 0x1000 to 0x1011, which is 18.
    EXPECT_EQ(apply("[mods]\nOff = no\na/p.pchtxt::two = on\na/p.pchtxt :: #3 = off"), 18u);
    EXPECT_THAT(
        report,
        ElementsAre("  a/p.pchtxt: One", "    0x00001000  0000 -> 0011", "  a/p.pchtxt: Two",
                    "    0x00001002  00 -> 00  (unchanged)", "  B/exefs/" + build_id + ".IPS",
                    "    0x00001001  11000000000000000000000000000000.. (17 bytes) -> "
                    "22222222222222222222222222222222.. (17 bytes)  (overrides a/p.pchtxt)"));
    // Image offset 0x1000 is at 0x2000 in the ELF file. Its 00 comes from the first patch; the run
    // starts one byte later.
    EXPECT_EQ(ByteView(elf_file).read<std::uint32_t>(0x2000), 0x22222200u);
}

TEST_F(Mods, ARecordMustLieInsideOneSegment) {
    // A written offset loses 0x100, so 0 becomes -0x100 and 0x113f becomes 0x103f.
    for (const auto& [record, place] :
         {std::pair{"0 aabb", "0x-100"}, {"113f aabb", "0x103f"}, {"2140 aabb", "0x2040"}}) {
        folder.write("mods/a/p.pchtxt", "@enabled\n"s + record);
        EXPECT_THAT(test::error_of(apply("")),
                    StartsWith("a/p.pchtxt:2: image offset "s + place + " (+2 bytes) is outside"));
    }
}

TEST_F(Mods, TheTreeIsOneLineARow) {
    folder.write("mods/Speed   Mod/p.pchtxt", "// Fix\n@enabled\n100 00\n@disabled");
    folder.write("mods/pack/inner/romfs/data.ips", "");
    folder.write("mods/old/12.ips", "PATCHEOF");
    folder.write("mods/old/romfs/file", "");
    const std::string other =
        "for build ID 12, not your main: another version of the game or another module";
    EXPECT_THAT(
        must(print_tree(folder / "mods", main, ModSettings::parse("[mods]\npack = off"))),
        ElementsAre("mod\told\t1\told\t" + other + "\tcode+romfs", "file\told/12.ips\t1\t" + other,
                    "mod\tpack\t0\tpack\t\tromfs-only", "mod\tSpeed Mod\t1\tSpeed Mod\t\t",
                    "file\tSpeed Mod/p.pchtxt\t1\t2 patch(es)",
                    "patch\tSpeed Mod/p.pchtxt :: Fix\t1\tFix\t1 record(s)",
                    "patch\tSpeed Mod/p.pchtxt :: #2\t0\tblock 2\t0 record(s)",
                    testing::Truly(is_state_line)));

    folder.write("mods/old/x.pchtxt", "@what\n@nsobid-12");
    EXPECT_TRUE(collect_mods(folder / "mods", main, {})) << "damaged, but for another build";
    // Without a main there is no build to compare with, so the same damaged file now decides the
    // state.
    EXPECT_EQ(must(print_tree(folder / "mods", {}, {})).back(),
              "state\terror\told/x.pchtxt:1: unknown directive '@what'");
    EXPECT_THAT(must(print_tree(folder / "none", {}, {})), ElementsAre("state\tnone\t"));
    EXPECT_THAT(squeeze_cells({" a\u00a0\nb\u200bc\u3000"}), ElementsAre("a b\u200bc"));
}

TEST(ModNames, PatchKeysAndBuildIds) {
    // An empty title, or titles that differ only in case, cannot tell patches apart, so those go
    // by their number.
    EXPECT_THAT(patch_keys("m\\f.pchtxt", {"Speed", "", "Fix", "fix"}),
                ElementsAre("m/f.pchtxt :: Speed", "m/f.pchtxt :: #2", "m/f.pchtxt :: #3",
                            "m/f.pchtxt :: #4"));
    // Letter case and trailing zeros do not count.
    EXPECT_TRUE(same_build("ABC000", "abc") && same_build("0", "00"));
    EXPECT_FALSE(same_build("abc0001", "abc"));
}

}  // namespace
}  // namespace ks::pchtxt
