// sscanf and snprintf, mostly with formats that the game uses.
#include <algorithm>
#include <limits>
#include <variant>

#include "core/printf.h"
#include "core/registry.h"
#include "diagnostics/cxxrt_selftest/checks.h"

namespace ks::diagnostics {
namespace {

using core::string_printf;

// Where sscanf stores. All bits are set beforehand, to show how much it has written.
class Places {
public:
    // An int that was never stored reads as -1, and a narrower store leaves 0xFF in the bytes
    // after it.
    Places() { std::memset(places_, 0xFF, sizeof places_); }

    char* operator[](std::size_t index) { return places_[index]; }
    int number(std::size_t index) const { return load<int>(places_[index]); }
    // The length is capped at the size of the place, because a place that sscanf left alone has no
    // terminator.
    std::string_view text(std::size_t index) const {
        return {places_[index], strnlen(places_[index], sizeof places_[index])};
    }

private:
    // Each place is 64 bytes, and the alignment of 16 suits a binary128. Widths such as %1023[
    // don't protect a place: a new case needs input whose fields fit in 64 bytes with their
    // terminators.
    alignas(16) char places_[8][64];
};

// The bytes with which a place must begin.
struct Stored {
    // The terminator is part of the comparison: "off" stands for four bytes, so a missing zero
    // fails the case.
    Stored(const char* text) : bytes(text, std::strlen(text) + 1) {}

    // The type of the expected value decides how many bytes are compared: 1 gives four, 'e' one,
    // 0.1 eight and 0.1f four. It must match what the conversion stores.
    template <Record T>
        requires(!std::is_array_v<T>)
    Stored(const T& value) : bytes(record_bytes(value).text()) {}

    std::string bytes;
};

// There can be more stored values than the result says, since %n stores a number but is not
// counted. The name is a fixed text, or a function that builds it from the places after the call,
// to show what was really stored.
struct ScanCase {
    const char* input;
    const char* format;
    int result;
    std::vector<Stored> stored;
    std::variant<const char*, std::string (*)(const Places&)> name;
};

// As binary128, high half last: exponent 0x3FFF means 2^0 and the top fraction bit adds a half,
// which gives 1.5. In the next one 0x3FFD means 2^-2, times 1.333..., which gives a third.
constexpr V128 long_one_and_a_half{.d = {0, 0x3FFF800000000000}};
constexpr V128 long_third{.d = {0x5555555555555555, 0x3FFD555555555555}};

std::vector<ScanCase> protocol_cases() {
    return {
        {"1.5,-2.25,3e2", "%f,%f,%f", 3, {1.5f, -2.25f, 300.0f}, "%f,%f,%f"},
        {"0.1, 7", "%f,%f,%f", 2, {0.1f, 7.0f}, "%f,%f,%f with two fields must return 2"},
        {"key = value;rest",
         "%1023[^;\r\n=] =%4999[^;\r\n]",
         2,
         {"key ", " value"},
         [](const Places& p) {
             // The first set stops at '=' and so keeps the blank in "key ". A set does not skip
             // white space, so the second one keeps the blank in " value", and it ends before the
             // ';'.
             return string_printf("config line: '%s' '%s'", p.text(0), p.text(1));
         }},
        {"HTTP/1.1 200 OK", "HTTP/1.%d %d", 2, {1, 200}, "HTTP/1.%d %d"},
        {"HTTP/1.1 404 Not Found", " HTTP/%1d.%1d%c%3d", 4, {1, 1, ' ', 404}, "status line"},
        {"HTTP/2 301", " HTTP/2 %d", 1, {301}, "HTTP/2 %d"},
        {"RTSP/1.0 200", " RTSP/%d.%d %3d", 3, {1, 0, 200}, "RTSP"},
        {"12:34:56 GMT",
         "%02d:%02d:%02d%n",
         3,
         {12, 34, 56, 8},
         [](const Places& p) { return string_printf("time with %%n (n=%d)", p.number(3)); }},
        {"12:34", "%02d:%02d%n", 2, {12, 34, 5}, "hh:mm with %n"},
        {"https://example.com/a", "%15[^?&/:]://%c", 2, {"https", 'e'}, "scheme"},
        {"http://localhost:80/path?q",
         "%15[^\n:]://%[^\n/?:]%[^\n]",
         3,
         {"http", "localhost", ":80/path?q"},
         [](const Places& p) {
             // The second set stops at the colon, so the port stays with the path in the third
             // field.
             return string_printf("url split '%s' '%s'", p.text(1), p.text(2));
         }},
        {"host/path", "%[^\n/?:]%[^\n]", 2, {"host", "/path"}, "host/path"},
        {"file:///c/dir",
         "%15[^\n/:]:%3[/]%[^\n/?#]%[^\n]",
         4,
         {"file", "///", "c", "/dir"},
         [](const Places& p) { return string_printf("slashes '%s' '%s'", p.text(1), p.text(2)); }},
        {"[fe80::1]:80",
         "[%*45[0123456789abcdefABCDEF:.]%c",
         1,
         {']'},
         "bracketed IPv6 with suppression"},
    };
}

std::vector<ScanCase> integer_and_text_cases() {
    // An empty list of stored values means that the result alone is checked. In "%2d%*2d%d" on
    // 12345, 12 is stored, 34 is read and dropped, and 5 is stored, so the result is 2. In the set
    // "]a-c-" the first ] and the last - stand for themselves.
    return {
        {"0x1Ag -077 0",
         "%i%c %i %i",
         4,
         {26, 'g', -63, 0},
         [](const Places& p) {
             // %i takes the base from the prefix: 0x1A is 26, and -077 is octal, so -63. The 'g'
             // ends the first number and goes to %c.
             return string_printf("%%i bases: %d %d", p.number(0), p.number(2));
         }},
        {"ff 0XFF 777", "%x %X %o", 3, {255, 255, 511}, "%x %X %o"},
        {"300",
         "%hhd",
         1,
         {~0xFF | 44},
         [](const Places& p) {
             // 300 is 0x12C, whose low byte is 0x2C or 44. The other three bytes must still be
             // 0xFF, so the int reads ffffff2c.
             return string_printf("%%hhd stores one byte (%08x)", p.number(0));
         }},
        {"70000",
         "%hd",
         1,
         {~0xFFFF | 4464},
         [](const Places& p) {
             // 70000 is 0x11170. The low two bytes, 0x1170 or 4464, are stored and the upper two
             // stay 0xFFFF.
             return string_printf("%%hd stores two bytes (%08x)", p.number(0));
         }},
        {"-9223372036854775808 18446744073709551615",
         "%lld %llu",
         2,
         {INT64_MIN, UINT64_MAX},
         "64-bit integers"},
        {"1 2 3 4 5 6 7 8",
         "%d %d %d %d %d %d %d %d",
         8,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "eight arguments (two on the stack)"},
        {"", "%d", -1, {}, "empty input must return EOF"},
        {"   ", "%d", -1, {}, "blank input must return EOF"},
        {"abc", "%d", 0, {}, "matching failure must return 0"},
        {"5 x", "%d %d", 1, {5}, "second conversion fails -> 1"},
        {"abcdefgh", "%5s%n", 1, {"abcde", 5}, "%5s"},
        {"xyzw", "%3c", 1, {std::array{'x', 'y', 'z', '\xFF'}}, "%3c writes no terminator"},
        {"50% off", "%d%% %s", 2, {50, "off"}, "%%"},
        {"a-c]x",
         "%[]a-c-]",
         1,
         {"a-c]"},
         [](const Places& p) { return string_printf("set with ] and - ('%s')", p.text(0)); }},
        {"12345", "%2d%*2d%d", 2, {12, 5}, "widths and suppression"},
    };
}

std::vector<ScanCase> real_cases() {
    using Float = std::numeric_limits<float>;
    // Reals are compared by their bytes, so the rounding must be exact to the last bit and a NaN
    // can be compared too. 16777217 is 2^24 + 1, halfway between two floats, and goes to the even
    // one, 16777216. For "2.5e+z" the number must end before the 'e', which %c then reads.
    return {
        {"3.25", "%f", 1, {3.25f}, "%f"},
        {"0.1",
         "%f",
         1,
         {0.1f},
         [](const Places& p) { return string_printf("0.1f = %08x", p.number(0)); }},
        {"16777217", "%f", 1, {16777216.0f}, "16777217 -> float"},
        {"0.1 1e308 4.9e-324", "%lf %le %lg", 3, {0.1, 1e308, 4.9e-324}, "doubles"},
        {"0x1.8p1 -inf nan",
         "%f %f %f",
         3,
         {3.0f, -Float::infinity(), Float::quiet_NaN()},
         "hex float, inf, nan"},
        {"1.e5x", "%f%c", 2, {1e5f, 'x'}, "1.e5"},
        {"2.5e+z", "%f%c", 2, {2.5f, 'e'}, "an incomplete exponent is not consumed"},
        {"1.5", "%Lf", 1, {long_one_and_a_half}, "%Lf stores binary128"},
    };
}

void check_scan(Checks& checks, const ScanCase& test) {
    // Without this test a missing handler could pass a case: the call would return 0, which is
    // just what the matching failure "abc" expects, with nothing stored to compare.
    if (!core::handler_lookup("sscanf"))
        return checks.expect(false, "sscanf has no handler");
    Places p;
    // All eight places are passed whatever the format uses, as sscanf ignores surplus arguments.
    // With the input and the format that makes ten, so the last two places travel on the stack.
    bool passed = test.result == checks.call<int>("sscanf", test.input, test.format, p[0], p[1],
                                                  p[2], p[3], p[4], p[5], p[6], p[7]);
    for (std::size_t i = 0; i < test.stored.size(); ++i)
        passed &= std::string_view(p[i], test.stored[i].bytes.size()) == test.stored[i].bytes;
    checks.expect(passed,
                  test.name.index() == 0 ? std::get<0>(test.name) : std::get<1>(test.name)(p));
}

void check_snprintf(Checks& checks) {
    using namespace std::string_view_literals;
    char text[256] = "";
    checks.call("snprintf", +text, sizeof text, "%d|%5s|%-4x|%c|%lld|%hhd|%05.1f|%s", -42, "ab",
                0xBEEF, int{'Z'}, 78187493530, 300, 2.25, "tail");
    // 2.25 lies halfway between 2.2 and 2.3, so either rounding is accepted. %hhd cuts 300 down to
    // 44, and %05.1f pads with zeros to five characters.
    checks.expect(text == "-42|   ab|beef|Z|78187493530|44|002.2|tail"sv ||
                      text == "-42|   ab|beef|Z|78187493530|44|002.3|tail"sv,
                  string_printf("snprintf: %s", text));

    // %p is expected as 0x and sixteen digits with leading zeros. The two long doubles must arrive
    // as binary128 values.
    checks.call("snprintf", +text, sizeof text, "%p %Lf %.3Lg", core::image_base + 0x1000,
                long_one_and_a_half, long_third);
    checks.expect(text == "0x0000007100001000 1.500000 0.333"sv,
                  string_printf("snprintf %%p %%Lf: %s", text));

    // The result is the length of the whole text, 10, although a size of 8 leaves room for seven
    // characters and the terminator.
    const int length = checks.call<int>("snprintf", +text, std::size_t{8}, "%s", "0123456789");
    checks.expect(length == 10 && text == "0123456"sv,
                  string_printf("snprintf truncation: %d '%s'", length, text));
}

}  // namespace

void check_formats(Checks& checks) {
    for (const auto cases : {protocol_cases, integer_and_text_cases, real_cases}) {
        for (const ScanCase& test : cases())
            check_scan(checks, test);
    }
    check_snprintf(checks);
}

}  // namespace ks::diagnostics
