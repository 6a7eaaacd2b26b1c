/*
 * Checks the patch parsers on literal files and compares unescape with Python's own decoder.
 * Expected records hold the bytes, the image offset, which is the written one less 0x100, and a
 * position: the record's number in an IPS file, the line in a text patch. Errors are compared word
 * for word.
 */
#include <gmock/gmock.h>

#include <random>

#include "base/text.h"
#include "mods/ips.h"
#include "mods/text_patch.h"
#include "mods/unescape.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::pchtxt {
namespace {

using namespace std::string_literals;
using test::error_of;
using test::must;
using Records = std::vector<PatchRecord>;

TEST(Patches, StringsAreUnescapedAsPythonDoes) {
    const std::vector<std::string> pieces = {"\\", "\\", "\\x", "\\u", "\\U", "00", "0011", "e9",
                                             "4",  "7",  "q",   "t",   "\"",  "é",  "漢"};
    // These fixed cases come first; random ones fill the list up to 3000.
    std::vector<std::string> literals = {"\\x41\\x42",  "\\101\\7", "\\u4e2d",
                                         "\\U0011ffff", "a\\",      "\\N"};
    // The engine's numbers for a given seed are set by the standard, and a plain remainder keeps
    // the literals the same with every library, which a distribution would not.
    for (std::mt19937 random(1); literals.size() < 3000;) {
        literals.emplace_back();
        for (int count = random() % 6; count > 0; --count)
            literals.back() += pieces[random() % pieces.size()];
    }
    const auto expected = test::python_answers(
        "text.encode('latin-1').decode('unicode_escape').encode('latin-1').hex()", literals);
    // A refusal is compared too, so the error text has to match Python's.
    for (std::size_t i = 0; i < literals.size(); ++i) {
        const Result<Bytes> bytes = unescape(literals[i]);
        EXPECT_EQ(bytes ? hex(*bytes) : "error: " + bytes.error(), expected[i]) << literals[i];
    }
}

TEST(Patches, IpsRecordsRunsAndEndMarkers) {
    const auto parsed = [](const std::string& file) { return parse_ips("p", bytes_of(file)); };
    // The first record is two bytes at 0x110. The second has length 0 and is therefore a run: five
    // times 0x7f at 0x120.
    const std::string plain = "PATCH\0\1\x10\0\2\xaa\xbb\0\1\x20\0\0\0\5\x7f"s + "EOF";
    const Records records = {{{0xaa, 0xbb}, 0x10, 1}, {Bytes(5, 0x7f), 0x20, 2}};
    EXPECT_EQ(parsed(plain), records);
    EXPECT_EQ(parsed(plain + "\0\x10\0"s), records) << "EOF and a truncation size";
    // The first EOF is an offset here, 0x454F46 less 0x100, because a record and another EOF
    // follow it.
    EXPECT_EQ(parsed("PATCHEOF\0\2\1\2EOF"s), (Records{{{1, 2}, 0x454E46, 1}}));
    EXPECT_EQ(parsed("IPS32\0\0\1\x10\0\1\tEEOF"s), (Records{{{9}, 0x10, 1}}));
    EXPECT_EQ(error_of(parsed(plain.substr(0, plain.size() - 2))), "p: ends without EOF");
    EXPECT_EQ(error_of(parsed("text")), "p: not an IPS / IPS32 file");
}

TEST(Patches, ATextPatchWithEveryKindOfLine) {
    // A flag counts from its own line on: 110 gives 0x10 before the shift, and 20 gives 0x20 +
    // 0x100 - 0x100 after it.
    const PatchFile file = must(parse_pchtxt(
        "p",
        "\xEF\xBB\xBF@nsobid-AB12\r\n# note\r\n// Speed\r\n@enabled\r\n110 0102 // why\r\n"
        "@flag offset_shift 0x100\r\n@big-endian\r\n@disabled\r\n20 0102\r\n30 "
        "\"a\\\"//\"\t\r\n@stop\r\nanything"));
    EXPECT_EQ(file.build_id, "ab12");
    ASSERT_EQ(file.patches.size(), 2u);
    EXPECT_TRUE(file.patches[0].title == "Speed" && file.patches[0].enabled);
    EXPECT_TRUE(file.patches[1].title == "" && !file.patches[1].enabled);
    EXPECT_EQ(file.patches[0].records, (Records{{{1, 2}, 0x10, 5}}));
    // Big-endian reverses the hex value but not the string, whose slashes do not start a comment
    // either.
    EXPECT_EQ(file.patches[1].records,
              (Records{{{2, 1}, 0x20, 9}, {{'a', '"', '/', '/'}, 0x30, 10}}));
}

TEST(Patches, ABadLineIsNamed) {
    const std::pair<std::string, std::string> cases[] = {
        {"100 abc", "not an even number of hex digits: 'abc'"},
        {"100 aazz", "not an even number of hex digits: 'aazz'"},
        {"100", "an offset without a value"},
        {"xyz 00", "not a hexadecimal offset: 'xyz'"},
        {"100 \"a\\\"", "a string without its closing quote"},
        {"100 \"a\"zz", "unexpected text after the value: 'zz'"},
        {"@flag offset_shift 0100", "offset_shift is not a number of bytes: '0100'"},
        {"@enable", "unknown directive '@enable'"},
    };
    for (const auto& [line, reason] : cases)
        EXPECT_EQ(error_of(parse_pchtxt("m/p.pchtxt", "@enabled\n" + line)),
                  "m/p.pchtxt:2: " + reason);
    EXPECT_EQ(error_of(parse_pchtxt("p", "100 00")),
              "p:1: a record before the first @enabled or @disabled");
}

}  // namespace
}  // namespace ks::pchtxt
