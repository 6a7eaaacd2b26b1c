/*
 * Makes random machine states that favour values where instructions tend to behave differently:
 * zeros, signs, lane widths, infinities, NaNs and rounding ties. `edge_state` fills the general
 * registers with integers and the vector registers lane by lane with integers or floats. All draws
 * come from the caller's generator, so a seed repeats a state.
 */
#include "edge_values.h"

#include <algorithm>

#include "base/bytes.h"

namespace ks::test {
namespace {

template <class T>
T one_of(Random& random, std::initializer_list<T> values) {
    return values.begin()[random() % values.size()];
}

// Half the time the value itself, otherwise one more or one less. Below zero it wraps to all ones.
std::uint64_t near(Random& random, std::uint64_t value) {
    return value + one_of<std::uint64_t>(random, {0, 0, 1, ~0ULL});
}

// The result may be wider than `bits`; callers keep the low part.
std::uint64_t edge_integer(Random& random, unsigned bits) {
    const std::uint64_t sign = one_of<std::uint64_t>(random, {1, ~0ULL});
    switch (random() % 8) {
    case 0: return near(random, 0);
    case 1: return near(random, 1ULL << (bits - 1));
    case 2: return sign * near(random, 1ULL << (bits / 2 - random() % 2));
    case 3: return sign * near(random, 1ULL << random() % bits);
    case 4: return sign * near(random, bits);
    case 5: return sign * (random() % bits);
    default: return random();
    }
}

std::uint64_t edge_float(Random& random, unsigned bits) {
    const unsigned fraction_bits = bits == 16 ? 10 : bits == 32 ? 23 : 52;
    // For 32 bits, `top` is 255, the exponent of infinities and NaNs, and `bias` is 127.
    const std::uint64_t top = (1ULL << (bits - 1 - fraction_bits)) - 1;
    const std::uint64_t bias = top / 2;
    const std::uint64_t sign = (random() & 1) << (bits - 1);
    if (random() % 3 == 0)  // often enough for two zeros or infinities to meet
        return sign | one_of<std::uint64_t>(random, {0, top}) << fraction_bits;
    const auto exponent = one_of<std::uint64_t>(
        random, {0, 0, top, top, 1, top - 1, top - 2, random(), bias - 1, bias, bias + random() % 4,
                 bias + random() % 32, bias - random() % 26, near(random, bias + 15),
                 near(random, bias + 31), near(random, bias + 63)});
    const std::uint64_t few_bits = random() % 8 << (fraction_bits - 3);
    // Going from 23 fraction bits to 10 drops 13. A lowest set bit at 23 - 11 = 12 is exactly half
    // of the last bit kept, a tie.
    const std::uint64_t below_half = std::max(fraction_bits, 11U) - 11;  // rounds to half precision
    const std::uint64_t tie =
        (random() | 1) << one_of<std::uint64_t>(random, {random() % fraction_bits, below_half});
    const auto fraction = one_of<std::uint64_t>(
        random, {0, near(random, 0), few_bits, few_bits, tie, tie, random(), random()});
    return sign | (exponent & top) << fraction_bits | ks::bits(fraction, 0, fraction_bits);
}

void fill_lanes(Random& random, std::span<std::uint8_t> bytes, unsigned float_bits) {
    // Even for a float instruction, one register in eight gets integer lanes.
    const bool floats = float_bits != 0 && random() % 8 != 0;
    const unsigned bits = floats ? float_bits : 8 << random() % 4;
    for (std::size_t at = 0; at < bytes.size(); at += bits / 8) {
        const std::uint64_t lane = floats ? edge_float(random, bits) : edge_integer(random, bits);
        std::memcpy(&bytes[at], &lane, bits / 8);
    }
}

}  // namespace

MachineState edge_state(Random& random, unsigned float_bits) {
    constexpr std::uint64_t default_nan = 1 << 25;  // FPCR.DN
    MachineState state{.nzcv = random() % 16 << 28, .fpcr = random() % 4 == 0 ? default_nan : 0};
    // Half the registers hold an edge value only in their low 32 bits, below random upper ones, so
    // an instruction on the W register must ignore those.
    for (std::uint64_t& x : state.x)
        x = random() % 2 ? edge_integer(random, 64)
                         : random() << 32 | static_cast<std::uint32_t>(edge_integer(random, 32));
    for (V128& v : state.v)
        fill_lanes(random, v.b, float_bits);
    if (random() % 8 == 0) {  // for the compares, which otherwise seldom meet equal operands
        std::ranges::fill(state.x, state.x[0]);
        // Only the low halves become equal; the upper ones keep their own lanes.
        for (V128& v : state.v)
            v.d[0] = state.v[0].d[0];
    }
    for (std::uint8_t& byte : state.memory)
        byte = static_cast<std::uint8_t>(random());
    return state;
}

}  // namespace ks::test
