/*
 * Calls the C library, math and tick conversion handlers that serve guest imports, by way of
 * call_guest, and compares their results with the host's or with known values. The math tables
 * sweep a range of arguments and collect the distances in a Differences, which gives one verdict
 * per function. The other checks combine several calls into one verdict. Each verdict goes through
 * conclude, which prints it and yields 0 or 1, so that libc_selftest can add them up.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/guest_call.h"
#include "core/registry.h"
#include "core/trace.h"
#include "diagnostics/sdk_selftest.h"

namespace ks::diagnostics {
namespace {

using namespace std::string_view_literals;
using core::buffered_printf;

// The handler of a name, at an address for call_guest.
core::GuestAddress entry_of(std::string_view name) {
    return core::hostfn_register(core::string_printf("self-test: %s", name),
                                 core::required_handler(name));
}

template <class R, class... Args>
R call(Ctx& c, std::string_view name, Args... arguments) {
    return core::call_guest<R>(c, entry_of(name), arguments...);
}

// Prints the verdict and returns the number of failures.
int conclude(std::string_view what, bool passed) {
    buffered_printf("  %s: %s\n", what, passed ? "ok" : "FAILED");
    // A failed check converts to 1 and a passed one to 0, which lets callers sum the results.
    return !passed;
}

// How far results lie from the host's, in units in the last place.
class Differences {
public:
    template <class Float>
    void add(Float got, Float expected) {
        // Far above the tolerated distance, so a single NaN where the host has a number, or the
        // reverse, fails the function.
        constexpr std::uint64_t nan_against_number = 1 << 30;
        const std::uint64_t a = rank(got), b = rank(expected);
        std::uint64_t distance = std::max(a, b) - std::min(a, b);
        // The rank of a NaN means nothing as a distance. Two NaNs count as equal, whatever their
        // sign or payload.
        if (std::isnan(got) || std::isnan(expected))
            distance = std::isnan(got) == std::isnan(expected) ? 0 : nan_against_number;
        ++results_;
        different_ += distance != 0;
        largest_ = std::max(largest_, distance);
    }

    int conclude_for(const char* name) const {
        // Smaller differences are printed but do not fail, since math libraries may round the last
        // bits differently.
        constexpr std::uint64_t tolerated = 4;
        return conclude(core::string_printf("libm: %-7s %d of %d results differ from the host CRT "
                                            "in the last bits (largest %lld ulp)",
                                            name, different_, results_, largest_),
                        largest_ <= tolerated);
    }

private:
    // Neighbouring numbers have neighbouring ranks.
    template <class Float>
    static std::uint64_t rank(Float value) {
        using Bits = std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t>;
        // Both zeros get rank 2^63, positive numbers lie above it and negative ones below. The
        // smallest positive and the smallest negative number are thus 2 apart, and -0 against +0
        // is 0. The magnitude has its sign bit clear, so neither the sum nor the difference
        // overflows, even for double.
        constexpr std::uint64_t zero = std::uint64_t{1} << 63;
        const Bits magnitude = std::bit_cast<Bits>(std::abs(value));
        return std::signbit(value) ? zero - magnitude : zero + magnitude;
    }

    int results_ = 0, different_ = 0;
    std::uint64_t largest_ = 0;
};

template <class Float>
struct Unary {
    const char* name;
    Float (*host)(Float);
    double low, high;

    int check(Ctx& c) const {
        constexpr int steps = 4000;
        // Looked up once here, so the 4001 calls below do not register the handler again each
        // time.
        const core::GuestAddress entry = entry_of(name);
        Differences differences;
        for (int i = 0; i <= steps; ++i) {
            // Narrowed to Float before either call, so guest and host get exactly the same
            // argument. Both ends of the range are included: sinf goes from -20 to 20 in steps of
            // 0.01.
            const Float x = std::lerp(low, high, 1.0 * i / steps);
            differences.add(core::call_guest<Float>(c, entry, x), host(x));
        }
        return differences.conclude_for(name);
    }
};

template <class Float>
struct Binary {
    const char* name;
    Float (*host)(Float, Float);
    double low, high;
    // Turns the grid value into the second argument; by default it is used as it is.
    double (*second)(double) = [](double y) { return y; };

    int check(Ctx& c) const {
        constexpr int steps = 60;
        // Without this shift, fmodf would meet y = 0 in the middle of its range, and y = x
        // wherever i equals j. The grid has 61 by 61 points.
        constexpr double off_the_grid = 0.0131;
        const core::GuestAddress entry = entry_of(name);
        Differences differences;
        for (int i = 0; i <= steps; ++i) {
            for (int j = 0; j <= steps; ++j) {
                const Float x = std::lerp(low, high, 1.0 * i / steps);
                const Float y = second(std::lerp(low, high, 1.0 * j / steps) + off_the_grid);
                differences.add(core::call_guest<Float>(c, entry, x, y), host(x, y));
            }
        }
        return differences.conclude_for(name);
    }
};

// Maps the range 0.01 to 12 of the pow tables to exponents from about -9 to 9. The base needs a
// positive range, and this gives negative powers from the same limits.
double signed_exponent(double y) { return (y - 6) * 1.5; }

// The ranges stay within each function's domain: tanf stops short of pi/2, asinf and acosf keep to
// -1 to 1, and the logarithms start above zero.
constexpr Unary<float> unary_floats[] = {
    {"sinf", sinf, -20, 20},     {"cosf", cosf, -20, 20},       {"tanf", tanf, -1.5, 1.5},
    {"asinf", asinf, -1, 1},     {"acosf", acosf, -1, 1},       {"atanf", atanf, -50, 50},
    {"expf", expf, -20, 20},     {"exp2f", exp2f, -30, 30},     {"logf", logf, 1e-6, 1e6},
    {"log2f", log2f, 1e-6, 1e6}, {"log10f", log10f, 1e-6, 1e6}, {"sqrtf", sqrtf, 0, 1e6},
};
constexpr Binary<float> binary_floats[] = {
    {"atan2f", atan2f, -10, 10},
    {"powf", powf, 0.01, 12, signed_exponent},
    {"fmodf", fmodf, -100, 100},
};
constexpr Unary<double> unary_doubles[] = {
    {"sin", std::sin, -20, 20},
    {"exp2", std::exp2, -30, 30},
};
constexpr Binary<double> binary_doubles[] = {
    {"pow", std::pow, 0.01, 12, signed_exponent},
    {"fmod", std::fmod, -100, 100},
};

int check_all(Ctx& c, const auto& table) {
    int failures = 0;
    for (const auto& row : table)
        failures += row.check(c);
    return failures;
}

int check_strings(Ctx& c) {
    char text[32] = {};
    call<void>(c, "strcpy", text, "hello world");
    // In "hello world" the 'w' is at index 6 and the first 'o' at 4. "help" compares greater
    // because 'p' follows 'l' at index 3. int{'o'} passes an int, as the C prototype has it, where
    // a plain literal would be deduced as char.
    bool passed = call<std::size_t>(c, "strlen", text) == "hello world"sv.size() &&
                  call<int>(c, "strcmp", text, "hello world") == 0 &&
                  call<int>(c, "strcmp", text, "help") < 0 &&
                  call<char*>(c, "strstr", text, "world") == text + 6 &&
                  call<char*>(c, "strchr", text, int{'o'}) == text + 4;
    // Source and destination overlap by four bytes, so a plain forward copy would smear the 'h'.
    // The right result is "hhelloworld", the space being overwritten, and memset then turns the
    // first letter into 'x'.
    call<void>(c, "memmove", text + 1, text, 5UL);
    call<void>(c, "memset", text, int{'x'}, 1UL);
    // memcmp differs only at the sixth and last byte, 'o' against 'p'. atoi has to skip the blanks
    // and stop at the 'x'; strtol with base 0 has to recognise the 0x after the sign.
    passed = passed && text == "xhelloworld"sv && call<int>(c, "memcmp", text, "xhellp", 6UL) < 0 &&
             call<int>(c, "atoi", "  -1234xyz") == -1234 &&
             call<long>(c, "strtol", "-0x1f", nullptr, 0) == -31 &&
             call<double>(c, "atof", "3.25e2") == 325 && call<int>(c, "tolower", int{'Q'}) == 'q';
    return conclude(
        "libc: strlen strcpy strcmp strstr strchr memmove memset memcmp atoi strtol atof tolower",
        passed);
}

int check_snprintf(Ctx& c) {
    // Runs either implementation on the same arguments, so the expected text comes from the host
    // and is not written out here. The returned length is compared as well.
    const auto print = [](auto function) {
        std::array<char, 128> text{};
        const int length = function(text.data(), text.size(), "%d|%5.2f|%s|%x|%lld|%e|%g", -42,
                                    3.14159, "str", 0xBEEF, -1234567890123LL, 12345.678, 0.0001);
        return std::pair(std::string(text.data()), length);
    };
    const auto got = print([&](auto... all) { return call<int>(c, "snprintf", all...); });
    return conclude(core::string_printf("libc: snprintf \"%s\"", got.first),
                    got == print(std::snprintf));
}

// Gives -1, 0 or 1 without a subtraction of the values, which could overflow.
int compare_ints(const int& a, const int& b) { return (a > b) - (a < b); }

int check_qsort(Ctx& c) {
    std::array numbers{5, -3, 9, 0, 7, -8, 2, 2, 1};
    std::array sorted = numbers;
    std::ranges::sort(sorted);
    // The comparator is registered to get a guest address, because qsort calls it back as guest
    // code. The numbers include negatives and a duplicate.
    call<void>(c, "qsort", numbers.data(), numbers.size(), sizeof(int),
               core::hostfn_register("self-test: comparator", core::handler<compare_ints>));
    return conclude("libc: qsort through a guest callback", numbers == sorted);
}

int check_errno(Ctx& c) {
    return conclude(
        "libc: errno lives in the thread's own block (thread pointer + 0x1d8)",
        call<core::GuestAddress>(c, "__errno_location") == c.tpidr + core::thread_block_errno);
}

int check_ticks(Ctx& c) {
    const auto nanoseconds = [&](std::int64_t ticks) {
        return call<std::int64_t>(c, "_ZN2nn2os17ConvertToTimeSpanENS0_4TickE", ticks);
    };
    // The first case is 19.2 million ticks a second for three seconds. The second is 549755813887
    // * 625 / 12 = 28633115306614.58, rounded down; multiplying those ticks by 10^9 first would
    // not fit in 64 bits.
    return conclude("nn::os: tick -> time span conversions are exact integers",
                    nanoseconds(57'600'000) == 3'000'000'000 &&
                        nanoseconds(0x7F'FFFF'FFFF) == 28'633'115'306'614);
}

}  // namespace

int libc_selftest(Ctx& c) {
    int failures = check_all(c, unary_floats);
    failures += check_all(c, binary_floats);
    failures += check_all(c, unary_doubles);
    failures += check_all(c, binary_doubles);
    for (const SelfTest check :
         {check_strings, check_snprintf, check_qsort, check_errno, check_ticks})
        failures += check(c);
    return failures;
}

}  // namespace ks::diagnostics
