// The conversions between double and the guest's 128-bit long double that the compiler calls for
// a cast. MinGW's compiler library has them, but passes 128-bit floating values by reference where
// clang passes them in registers, so a call from our code would read and write through whatever
// the registers held. These are ours, with the compiler's own conventions: round to nearest even,
// no exceptions raised.
#include <bit>
#include <cstdint>

namespace {

using Quad = unsigned __int128;

constexpr int double_fraction_bits = 52, quad_fraction_bits = 112;
constexpr int double_bias = 1023, quad_bias = 16383;
constexpr std::uint64_t double_fraction_mask = (std::uint64_t{1} << double_fraction_bits) - 1;
constexpr Quad quad_fraction_mask = (Quad{1} << quad_fraction_bits) - 1;
constexpr int fraction_shift = quad_fraction_bits - double_fraction_bits;

Quad quad_of(bool negative, int exponent_field, Quad fraction) {
    return Quad{negative} << 127 | Quad(exponent_field) << quad_fraction_bits | fraction;
}

}  // namespace

extern "C" __float128 __extenddftf2(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = bits >> 63 != 0;
    const int exponent = static_cast<int>(bits >> double_fraction_bits & 0x7FF);
    const std::uint64_t fraction = bits & double_fraction_mask;
    Quad result;
    if (exponent == 0x7FF) {  // infinity or NaN, whose quiet bit lands on the quad's
        result = quad_of(negative, 0x7FFF, Quad{fraction} << fraction_shift);
    } else if (exponent == 0 && fraction == 0) {
        result = quad_of(negative, 0, 0);
    } else if (exponent == 0) {  // subnormal: normal in the wider exponent
        const int top = 63 - std::countl_zero(fraction);
        const Quad rest = Quad{fraction} - (Quad{1} << top);
        result = quad_of(negative, top - 1074 + quad_bias, rest << (quad_fraction_bits - top));
    } else {
        result =
            quad_of(negative, exponent - double_bias + quad_bias, Quad{fraction} << fraction_shift);
    }
    return std::bit_cast<__float128>(result);
}

extern "C" double __trunctfdf2(__float128 value) {
    const auto bits = std::bit_cast<Quad>(value);
    const std::uint64_t sign = static_cast<std::uint64_t>(bits >> 127) << 63;
    const int exponent = static_cast<int>(bits >> quad_fraction_bits & 0x7FFF);
    const Quad fraction = bits & quad_fraction_mask;
    constexpr std::uint64_t infinity = std::uint64_t{0x7FF} << double_fraction_bits;
    if (exponent == 0x7FFF) {
        if (fraction == 0)
            return std::bit_cast<double>(sign | infinity);
        const auto kept = static_cast<std::uint64_t>(fraction >> fraction_shift);
        return std::bit_cast<double>(sign | infinity | kept | std::uint64_t{1} << 51);
    }
    if (exponent == 0 && fraction == 0)
        return std::bit_cast<double>(sign);

    // value = mantissa * 2^(power - 112), with the mantissa's top bit at 112 unless subnormal.
    const Quad mantissa = exponent == 0 ? fraction : fraction | Quad{1} << quad_fraction_bits;
    const int power = (exponent == 0 ? 1 : exponent) - quad_bias;
    if (power > double_bias)
        return std::bit_cast<double>(sign | infinity);
    int shift = fraction_shift;
    int double_exponent = power + double_bias;
    if (double_exponent <= 0) {  // subnormal or zero: fewer bits kept
        shift += 1 - double_exponent;
        double_exponent = 0;
    }
    if (shift > quad_fraction_bits + 1)  // below half of the smallest subnormal
        return std::bit_cast<double>(sign);

    auto kept = static_cast<std::uint64_t>(mantissa >> shift);
    const Quad rest = mantissa & ((Quad{1} << shift) - 1);
    const Quad half = Quad{1} << (shift - 1);
    if (rest > half || (rest == half && (kept & 1) != 0))
        ++kept;
    if (double_exponent == 0)  // a carry into bit 52 makes the smallest normal, as it should
        return std::bit_cast<double>(sign | kept);
    if (kept >> (double_fraction_bits + 1) != 0) {
        kept >>= 1;
        ++double_exponent;
    }
    if (double_exponent >= 0x7FF)
        return std::bit_cast<double>(sign | infinity);
    return std::bit_cast<double>(sign | std::uint64_t(double_exponent) << double_fraction_bits |
                                 (kept & double_fraction_mask));
}
