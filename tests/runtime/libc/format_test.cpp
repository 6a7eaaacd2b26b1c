// The printf family and sscanf, against the host's C library wherever the two should agree.
#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/text.h"
#include "libc/libc.h"
#include "tests/runtime/support/guest.h"

namespace ks::libc {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

class GuestFormat : public testing::Test {
protected:
    GuestFormat() { guest_libc_install(); }

    std::string printed(const char* format, auto... arguments) {
        char text[2048];
        const int size = guest.call<int>("snprintf", &text[0], sizeof text, format, arguments...);
        // The returned length, not a terminator, ends the string, so a NUL printed by %c stays in
        // it. Output has to fit the 2048 bytes, as the length also counts text that was cut off.
        return std::string(text, size);
    }

    // The host's form of a format: a lone "l" before an integer conversion means 64 bits on the
    // console and on Linux but 32 on Windows, where "ll" means 64 as everywhere.
    static std::string host_form(std::string format) {
        // Stepping by two passes both letters of an "ll", including one just made. "%ld" becomes
        // "%lld"; "%lld" stays because another l follows its first, and "%lf" stays because f is
        // no integer conversion.
        for (std::size_t at = 0; (at = format.find('l', at)) != std::string::npos; at += 2) {
            if ((at == 0 || format[at - 1] != 'l') && at + 1 < format.size() &&
                std::string_view("diouxXn").contains(format[at + 1]))
                format.insert(at, 1, 'l');
        }
        return format;
    }

    void expect_like_host(const std::string& format, auto... arguments) {
        char text[2048];
        const int size = std::snprintf(text, sizeof text, host_form(format).c_str(), arguments...);
        EXPECT_EQ(printed(format.c_str(), arguments...), std::string(text, size)) << format;
    }

    // Room for whatever one conversion stores. Comparing all of it shows a store that is too wide.
    using Slots = std::array<std::array<char, 32>, 3>;

    std::pair<int, Slots> scanned(const char* input, const char* format) {
        Slots slots;
        // The filler marks bytes that no conversion wrote. The host's slots start with the same
        // filler, so untouched bytes compare equal.
        std::memset(&slots, '#', sizeof slots);
        return {guest.call<int>("sscanf", input, format, &slots[0], &slots[1], &slots[2]), slots};
    }

    test::Guest guest;
};

TEST_F(GuestFormat, PrintsLikeTheHostLibrary) {
    for (const std::string style : {"%", "%-9", "%+09", "% .3", "%#12.0", "%#.17", "%600"}) {
        for (const char* conversion :
             {"d", "i", "u", "o", "X", "hhd", "hu", "ld", "llx", "zu", "jd"}) {
            // The values make narrowing visible: 0x1FF as %hhd is -1, and the low half of
            // 0x123480000000 as %d is the smallest int.
            for (const std::int64_t value :
                 {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0x1FF}, std::int64_t{0x8000},
                  std::int64_t{0x1234'8000'0000}, std::numeric_limits<std::int64_t>::min()})
                expect_like_host(style + conversion, value);
        }
        for (const char* conversion : {"f", "F", "e", "G", "a", "lf"}) {
            for (const double value : {0.0, -2.5, 1e-5, 1e300, 5e-324, HUGE_VAL,
                                       std::numeric_limits<double>::quiet_NaN()})
                expect_like_host(style + conversion, value);
        }
    }
    expect_like_host("100%% [%5s|%-5.2s|%c%3c]", "abc", "abc", 0, int{'x'});
    // A negative width from * means left alignment, here in 6 columns; a negative precision counts
    // as none given, so 1.5 prints with six decimals.
    expect_like_host("[%*d|%.*f|%*.*s]", -6, 42, -1, 1.5, 7, 2, "abc");
    // Nine integers and ten doubles exceed the eight registers of each kind in the AArch64 calling
    // convention, so the later arguments come from the stack, where both kinds mix in the order of
    // the call.
    expect_like_host("%d %g %d %g %d %g %d %g %d %g %d %g %d %g %d %g %d %g %s %g", 1, .1, 2, .2, 3,
                     .3, 4, .4, 5, .5, 6, .6, 7, .7, 8, .8, 9, .9, "stack", 1.1);
}

// The forms that the C standard gives, which not every host library keeps to.
TEST_F(GuestFormat, PrintsTheStandardsForms) {
    constexpr std::tuple<const char*, double, const char*> cases[] = {
        {"%e", 1e-5, "1.000000e-05"},
        {"%g", 1e-5, "1e-05"},
        {"%f", HUGE_VAL, "inf"},
        {"%F", -HUGE_VAL, "-INF"},
        {"%5.1f", NAN, "  nan"},
        {"%G", NAN, "NAN"},
        {"%f", -NAN, "-nan"},
        {"%+e", NAN, "+nan"},
        {"% 06.2a", -HUGE_VAL, "  -inf"},
        {"%-6G|", -NAN, "-NAN  |"},
        {"%a", 1.0, "0x1p+0"},
        {"%.2a", 1.0 / 3, "0x1.55p-2"},
        {"%#.17g", 0.1, "0.10000000000000001"},
        {"%.0f", 2.5, "2"},
        {"%.20f", 0.1, "0.10000000000000000555"},
    };
    for (const auto& [format, value, text] : cases)
        EXPECT_EQ(printed(format, value), text) << format;
    EXPECT_EQ(printed("%lld|%jx", std::numeric_limits<std::int64_t>::min(), ~std::uint64_t{0}),
              "-9223372036854775808|ffffffffffffffff");
}

TEST_F(GuestFormat, PrintsWhatIsTheConsolesOwn) {
    // Null prints sixteen zeros without the 0x that the other pointer gets, whose 18 characters
    // leave two blanks in 20 columns.
    EXPECT_EQ(printed("%p|%-20p|", nullptr, 16UL), "0000000000000000|0x0000000000000010  |");
    EXPECT_EQ(printed("%ls|%.3s", &U"aé€😀"[0], nullptr), "aé€😀|(nu");
    // An unknown conversion prints its percent sign and letter without the width and takes no
    // argument, so %d still gets 7. The unfinished one at the end prints nothing.
    EXPECT_EQ(printed("%5k%d%-0", 7), "%k7");
    // d[1] is the high half. The quad is rounded to a double for printing, hence 13 fraction
    // digits instead of 28.
    const V128 one_third{.d = {0x5555555555555555, 0x3FFD555555555555}};
    EXPECT_EQ(printed("%La", one_third), "0x1.5555555555555p-2");

    std::uint64_t count = ~std::uint64_t{0};
    // %hn replaces just the low 16 bits with 3, and %n with a null pointer is passed over.
    EXPECT_EQ(printed("abc%hn%n", &count, nullptr), "abc");
    EXPECT_EQ(count, 0xFFFF'FFFF'FFFF'0003);
}

TEST_F(GuestFormat, StoresNoMoreThanFitsAndCountsItAll) {
    char text[] = "######";
    EXPECT_EQ(guest.call<int>("snprintf", nullptr, 0UL, "%d", 12345), 5);
    EXPECT_EQ(guest.call<int>("nn::util::SNPrintf", &text[0], 3UL, "%d", 12345), 5);
    EXPECT_EQ(std::string(text, 6), std::string("12\0###", 6));

    // sprintf is given no size, yet storing ends after 2^20 bytes, terminator included: the byte
    // at index 2^20 keeps its '#'. The result still counts all 2^21 characters.
    std::string large((1 << 20) + 1, '#');
    EXPECT_EQ(guest.call<int>("sprintf", large.data(), "%*d", 2 << 20, 1), 2 << 20);
    EXPECT_EQ(large.substr(large.size() - 3), std::string(" \0#", 3));
}

TEST_F(GuestFormat, StreamsGoToTheTraceAndTheFirstMessagesToTheConsole) {
    EXPECT_THAT(test::trace_of([&] { guest.call("fprintf", nullptr, "%d\n", 5); }),
                HasSubstr("     guest fprintf: 5\n"));
    const std::string console = test::console_of([&] {
        for (int i = 0; i < 45; ++i)
            guest.call("fputs", i == 0 ? "OODLE failed\n" : "again", nullptr);
    });
    EXPECT_THAT(console, HasSubstr("): OODLE failed\ngame message: this is the game's Oodle"));
    EXPECT_THAT(console, EndsWith("): again\ngame message: 40 shown, later ones are not\n"));
    // Forty messages, the explanation after the first one and the closing notice; the last five of
    // the 45 calls add nothing.
    EXPECT_EQ(split_lines(console).size(), 42);
}

TEST_F(GuestFormat, ScansLikeTheHostLibrary) {
    // No case stores more than three values, one for each slot. "12345" with "%2d%*1d%ld" gives
    // 12, drops the 3 and puts 45 in the second slot.
    constexpr std::pair<const char*, const char*> cases[] = {
        {"  42", "%d"},
        {"", "%d"},
        {" ", " %n%d"},
        {"abc", "%d"},
        {"1", ""},
        {"-", "%d"},
        {"7", "%d %d"},
        {"a", "ab%d"},
        {"ac1", "ab%d"},
        {"5 % 6", "%d%%%d"},
        {"-5 +6 -1", "%hhd %hd %u"},
        {"12345", "%2d%*1d%ld"},
        {"077 0x1F -9", "%i %i %lli"},
        {"089", "%i%d"},
        {"0XfF ff 17", "%x %zX %o"},
        {"0x10", "%p%hhn"},
        {"-12", "%2d%n"},
        {"99999999999999999999", "%llu%n"},
        {" ab cd", "%c%2c%s"},
        {"abcdef g", "%3s%s%ln"},
        {"ab-cd", "%[a-c-]%s"},
        {"]x]y", "%[]x]%c"},
        {"a b,c", "%[^,],%1[^]]"},
        {"x", "%[a-c]"},
        {"\xE9\xE8z", "%[\xE0-\xEF]%n"},
        {"1.5 -.25e2 7.", "%f %lf %g"},
        {"1.2345", "%4f%d"},
        {"0x1.8p1 0x.8", "%la %f%n"},
        {"-Infinity INFx", "%lf %f%c"},
        {"nan", "%f%n"},
        {".", "%f"},
        {"1e400 1e-400", "%lf %lf"},
        {"1 2", "%d %k"},
        {"1", "%d%l"},
    };
    for (const auto& [input, format] : cases) {
        Slots slots;
        std::memset(&slots, '#', sizeof slots);
        const int count =
            std::sscanf(input, host_form(format).c_str(), &slots[0], &slots[1], &slots[2]);
        EXPECT_EQ(scanned(input, format), std::pair(count, slots)) << input << " as " << format;
    }
}

TEST_F(GuestFormat, ScanningTakesOnlyWhatCompletesANumber) {
    // The stars suppress storing, so %n writes the consumed length to the first slot. "1e+" counts
    // 1, as an exponent without digits is not taken; "nan(x1)" counts 7, but without its closing
    // bracket just 3.
    constexpr std::tuple<const char*, const char*, int> consumed[] = {
        {"0x", "%*x%n", 1},     {"0xg", "%*i%n", 1},   {"0x1", "%*2x%n", 1},
        {"1e+", "%*f%n", 1},    {"0x.p", "%*f%n", 1},  {"nan(x1)", "%*f%n", 7},
        {"nan(x1", "%*f%n", 3}, {"infin", "%*f%n", 3},
    };
    for (const auto& [input, format, count] : consumed)
        EXPECT_EQ(load<int>(&scanned(input, format).second[0][0]), count) << input;

    EXPECT_EQ(scanned("x", "%[a-z").first, -1);
    EXPECT_EQ(scanned("ab", "%3c").first, -1);
    // Overflow in this signed conversion leaves all 64 bits set, not the largest signed value.
    EXPECT_EQ(load<long>(&scanned("99999999999999999999", "%lld").second[0][0]), -1);
    // %Lf stores a 128-bit quad: 1.5 has the exponent bits 0x3FFF and the top fraction bit set,
    // both in the high half.
    EXPECT_EQ(load<V128>(&scanned("1.5", "%Lf").second[0][0]).d[1], 0x3FFF800000000000);
}

}  // namespace
}  // namespace ks::libc
