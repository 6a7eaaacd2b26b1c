/*
 * Tests the text helpers: splitting and number parsing, C string literals, UTF-8 repair, ini files
 * and the mod settings built from named switches. Clang and Python act as outside judges for the
 * literals and the repair; the other tests compare with values written out here.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <random>

#include "base/ini.h"
#include "base/mod_settings.h"
#include "base/utf8.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using Parts = std::vector<std::string_view>;

TEST(Text, Splits) {
    // `split` keeps empty parts, also at both ends, whereas split_words drops them and split_lines
    // adds none after a final line feed.
    EXPECT_EQ(split("::a:", ':'), (Parts{"", "", "a", ""}));
    EXPECT_EQ(split_words(" a \t bc\n"), (Parts{"a", "bc"}));
    EXPECT_EQ(split_lines("a\r\n\nb\n"), (Parts{"a", "", "b"}));
    EXPECT_EQ(split_lines(""), Parts{});
    EXPECT_EQ(trim(" \t "), "");
}

TEST(Text, ParsesOnlyWholeNumbersThatFit) {
    EXPECT_EQ(parse_integer<std::uint32_t>("+7"), 7u);
    EXPECT_EQ(parse_integer<std::uint32_t>("4294967295"), 4294967295u);
    for (const char* text : {"", "+", "-1", "++1", "4294967296", "1x", " 1"})
        EXPECT_EQ(parse_integer<std::uint32_t>(text), std::nullopt) << text;
    // After the plus sign a second sign is refused even for a signed type, where "-1" by itself
    // would be a number.
    EXPECT_EQ(parse_integer<int>("+-1"), std::nullopt);
}

TEST(Text, CStringLiteralsReadBackInClang) {
    // The text holds two question marks and a slash, which -std=c11 reads as a trigraph for a
    // backslash; the escape here keeps this source free of it. The digit after \x01 would join a
    // hex escape written without care, so it stands in a literal of its own.
    std::string text =
        "?\?/\x01"
        "1";
    // Starts at 1 because the C program below stops at the first zero byte.
    for (int byte = 1; byte < 256; ++byte)
        text += static_cast<char>(byte);
    const test::Scratch folder;
    const Path source = folder.write(
        "a.c", "#include <stdio.h>\nint main(void) { for (const unsigned char* c = (void*)" +
                   c_string_literal(text) + "; *c; ++c) printf(\"%02x\", *c); }");
    test::output_of(
        {test::llvm_tool("clang"), {"-std=c11", source.string(), "-o", (folder / "a").string()}});
    // The program prints two hex digits per byte, the same form that `hex` gives.
    EXPECT_EQ(test::output_of({.program = (folder / "a").string()}), hex(bytes_of(text)));
}

TEST(Utf8, RepairsAsPythonDoes) {
    // Bytes at the borders of UTF-8's ranges. For instance, E0 must be followed by A0 or more and
    // ED by 9F or less, so random strings of these meet valid, overlong and cut sequences often.
    constexpr std::string_view edge_bytes =
        "a\x80\x8f\x90\x9f\xa0\xbf\xc0\xc2\xdf\xe0\xe1\xed\xef\xf0\xf4\xf5";
    // A fixed seed, so that both sides repair the same text in each run.
    std::mt19937 random(1);
    std::string damaged;
    while (damaged.size() < 20000)
        damaged += edge_bytes[random() % edge_bytes.size()];
    EXPECT_EQ(to_valid_utf8(damaged), test::python_answers("text", {damaged})[0]);
}

TEST(Ini, TheLastEqualKeyOfASectionCounts) {
    // The byte order mark, the case of names and the blanks around them don't count, and neither
    // does the line behind the semicolon. A line is divided at its first equals sign, so the last
    // `a` has the value x=y.
    const auto lines =
        ini::parse("\xEF\xBB\xBF[ Pad ]\r\nA = 1\r\n; a = 2\r\na= x=y \r\n[other]\r\na = 4");
    EXPECT_EQ(ini::find(lines, "pad", "a"), "x=y");
    EXPECT_EQ(ini::find(lines, "", "a"), std::nullopt);
}

TEST(Ini, RewritingKeepsEveryOtherLine) {
    // With equal keys the last one is rewritten, as it is the one that `find` reports. A new key
    // goes behind the section's last line that isn't blank, with that file's line ends; a missing
    // section is added at the end. The empty section name means the lines ahead of the first
    // heading.
    const struct {
        std::string_view before, section, after;
    } cases[] = {
        {"[s]\nk=1\n; note\nK=2\n[t]\nk=3\n", "s", "[s]\nk=1\n; note\nk = v\n[t]\nk=3\n"},
        {"[s]\r\na=1\r\n\r\n[t]\r\n", "s", "[s]\r\na=1\r\nk = v\r\n\r\n[t]\r\n"},
        {"[t]\nk=3", "s", "[t]\nk=3\n\n[s]\nk = v\n"},
        {"", "s", "[s]\nk = v\n"},
        {"[t]\n", "", "k = v\n[t]\n"},
    };
    for (const auto& [before, section, after] : cases)
        EXPECT_EQ(ini::with_value(before, section, "k", "v"), after) << before;
}

TEST(ModSettings, ReadsAHandWrittenFile) {
    // Here a line is divided at its last equals sign, so `g = a` is a name. A comment mark in a
    // value counts after white space: "off ; why = on" is off, but "on;x" is no switch word and
    // `b` gets no entry. The #2 in a name is kept. Both spellings of the mods heading feed one
    // table.
    const ModSettings settings = ModSettings::parse(
        "\xEF\xBB\xBF[mods]\ncam = off ; why = on\nb = on;x\nc=off\t#x\nx = maybe\n; y = off\nz =\n"
        "[other]\nd = off\n[ Mods ]\nE\\f.pchtxt  ::  #2 = Yes\ng = a = on\r\nh = 0\n"
        "[prompts]\nXbox = Green pads # mine\n");
    const std::map<std::string, bool> expected = {
        {"c", false}, {"cam", false}, {"e/f.pchtxt :: #2", true}, {"g = a", true}, {"h", false}};
    EXPECT_EQ(settings.switches, expected);
    EXPECT_EQ(settings.prompts.at("xbox"), "Green pads");
    EXPECT_EQ(settings.setting(" e/F.pchtxt::#2 "), true);
    EXPECT_FALSE(settings.is_on("Cam"));
    // "maybe" is no switch word, so `x` has no entry, and a mod without an entry is on.
    EXPECT_TRUE(settings.is_on("x"));
}

// The mods report shows a folder "Speed  Mod" as "Speed Mod", and the launcher writes that back.
TEST(ModSettings, MatchesNamesAsTheModsReportSpellsThem) {
    // Runs of white space count as one space, and the no-break and ideographic spaces belong to
    // them. The literal is divided before "break" because its b would otherwise be read as a
    // further digit of the hex escape.
    const ModSettings settings = ModSettings::parse(
        "[mods]\nSpeed Mod = off\nwide\tpaddle :: a  b.pchtxt = off\nno\xC2\xA0"
        "break = off\n");
    for (const std::string_view folder :
         {"Speed  Mod", "Speed Mod", " speed \t mod", "Speed\xE3\x80\x80Mod", "no break"})
        EXPECT_FALSE(settings.is_on(folder)) << folder;
    EXPECT_FALSE(settings.is_on("wide paddle::a b.pchtxt"));
    // Spaces are folded but not dropped, so this is another name, without an entry, and therefore
    // on.
    EXPECT_TRUE(settings.is_on("SpeedMod"));
    EXPECT_TRUE(settings.is_on("Speed\xE2\x80\x8BMod"));  // a zero-width space is no white space
}

}  // namespace
}  // namespace ks
