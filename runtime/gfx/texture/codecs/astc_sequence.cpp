/*
 * Decodes runs of small integers and maps them to colour or weight levels. A range is either plain
 * bits or low bits joined to a base-3 or base-5 digit, with the digits of five or three values
 * packed together. Digit unpacking and level scaling are done at compile time into tables, so
 * read_sequence() only cuts out fields and looks them up. The tables are indexed by the digit
 * placed above the low bits, and the readers and the unquantize functions must agree on that
 * layout.
 */
#include "gfx/texture/codecs/astc_sequence.h"

#include <string_view>

namespace ks::texture::astc {
namespace {

using Digits = std::array<std::uint8_t, 5>;

// Five trits have 243 combinations and fit in 8 bits; the branches cover the patterns where a pair
// of bits would read 3. 0x65 has bits 5-6 at 3, so d[4] = 2 and d[3] = 0, and c = 5 gives d[0] =
// 1, d[1] = 1 and d[2] = 0.
constexpr Digits unpack_trits(unsigned t) {
    Digits d{};
    unsigned c = bits(t, 0, 5);
    if (bits(t, 2, 3) == 7) {
        c = bits(t, 5, 3) << 2 | bits(t, 0, 2);
        d[4] = d[3] = 2;
    } else if (bits(t, 5, 2) == 3) {
        d[4] = 2;
        d[3] = bits(t, 7, 1);
    } else {
        d[4] = bits(t, 7, 1);
        d[3] = bits(t, 5, 2);
    }
    if (bits(c, 0, 2) == 3) {
        d[2] = 2;
        d[1] = bits(c, 4, 1);
        d[0] = bits(c, 3, 1) != 0 ? 2 : bits(c, 2, 1);
    } else if (bits(c, 2, 2) == 3) {
        d[2] = d[1] = 2;
        d[0] = bits(c, 0, 2);
    } else {
        d[2] = bits(c, 4, 1);
        d[1] = bits(c, 2, 2);
        d[0] = bits(c, 0, 2);
    }
    return d;
}

constexpr Digits unpack_quints(unsigned q) {
    Digits d{};
    if (bits(q, 1, 2) == 3 && bits(q, 5, 2) == 0) {
        d[2] = bits(q, 0, 1) != 0 ? 4 : bits(q, 3, 2);
        d[1] = d[0] = 4;
        return d;
    }
    const bool top = bits(q, 1, 2) == 3;
    // In both cases the low three bits of c cannot exceed 5, and 5 is the mark for a middle digit
    // of 4. So d[0] stays within 0 to 4.
    const unsigned c =
        top ? bits(q, 3, 2) << 3 | bits(~q, 5, 2) << 1 | bits(q, 0, 1) : bits(q, 0, 5);
    d[2] = top ? 4 : bits(q, 5, 2);
    d[1] = bits(c, 0, 3) == 5 ? 4 : bits(c, 3, 2);
    d[0] = bits(c, 0, 3) == 5 ? bits(c, 3, 2) : bits(c, 0, 3);
    return d;
}

// How a group of values shares its packed digits: a piece of them follows each value's low bits.
struct Packing {
    unsigned group;
    std::array<unsigned, 5> piece_bits;
    std::array<Digits, 256> digits{};

    constexpr Packing(unsigned size, std::array<unsigned, 5> pieces, Digits (*unpack)(unsigned))
        : group(size), piece_bits(pieces) {
        for (unsigned packed = 0; packed < digits.size(); ++packed)
            digits[packed] = unpack(packed);
    }
};
// The pieces add up to 8 bits for five trits and 7 bits for three quints.
constexpr Packing trits(5, {2, 2, 1, 2, 1}, unpack_trits);
constexpr Packing quints(3, {3, 2, 2}, unpack_quints);

// The format's recipe for a range with digits: the digit times `scale`, plus the low bits spread
// out by `pattern` ('b' is bit 1), all inverted when bit 0 is set.
struct Recipe {
    Range range;
    unsigned scale;
    std::string_view pattern;
};
constexpr Recipe color_recipes[] = {
    {{3, 1}, 204, ""},         {{5, 1}, 113, ""},         {{3, 2}, 93, "b000b0bb0"},
    {{5, 2}, 54, "b0000bb00"}, {{3, 3}, 44, "cb000cbcb"}, {{5, 3}, 26, "cb0000cbc"},
    {{3, 4}, 22, "dcb000dcb"}, {{5, 4}, 13, "dcb0000dc"}, {{3, 5}, 11, "edcb000ed"},
    {{5, 5}, 6, "edcb0000e"},  {{3, 6}, 5, "fedcb000f"},
};
constexpr Recipe weight_recipes[] = {
    {{3, 1}, 50, ""},        {{5, 1}, 28, ""},        {{3, 2}, 23, "b000b0b"},
    {{5, 2}, 13, "b0000b0"}, {{3, 3}, 11, "cb000cb"},
};

constexpr unsigned unquantize(Range range, unsigned value, unsigned width,
                              std::span<const Recipe> recipes) {
    for (const Recipe& recipe : recipes) {
        if (recipe.range.base != range.base || recipe.range.low_bits != range.low_bits)
            continue;
        unsigned spread = 0;
        for (const char letter : recipe.pattern)
            spread = spread << 1 | (letter == '0' ? 0 : bits(value, letter - 'a', 1));
        // Colour range {3, 2} with value 6 has digit 1 and b = 1: the pattern spreads to 278, and
        // (93 + 278) >> 2 = 92. Value 7 differs in bit 0 alone and gives the complement, 255 - 92
        // = 163.
        const unsigned magnitude = ((value >> range.low_bits) * recipe.scale + spread) >> 2;
        return bits(value % 2 != 0 ? ~magnitude : magnitude, 0, width);
    }
    return replicate(value, range.low_bits, width);
}

constexpr unsigned unquantize_color(Range range, unsigned value) {
    return unquantize(range, value, 8, color_recipes);
}

constexpr unsigned unquantize_weight(Range range, unsigned value) {
    // Digits without low bits have no recipe and are spaced evenly: trits give 0, 32 and 64.
    if (range.low_bits == 0)
        return value * 64 / (range.base - 1);
    const unsigned weight = unquantize(range, value, 6, weight_recipes);
    // Stretches 0-63 to 0-64, so that the top weight reaches the second endpoint exactly when
    // Gradient divides by 64.
    return weight > 32 ? weight + 1 : weight;
}

using Levels = std::array<std::uint8_t, 256>;

// Ranges below First keep zeroed levels, so they must not be decoded with this table.
template <unsigned First, unsigned End>
constexpr auto tabulate(unsigned (*level_of)(Range, unsigned)) {
    std::array<Levels, End> table{};
    for (unsigned index = First; index < End; ++index)
        for (unsigned value = 0; value < ranges[index].base << ranges[index].low_bits; ++value)
            table[index][value] = level_of(ranges[index], value);
    return table;
}
constexpr auto color_levels = tabulate<first_color_range, range_count>(unquantize_color);
constexpr auto weight_levels = tabulate<0, weight_range_count>(unquantize_weight);

// Fills whole groups, so `out` needs room past `count`: 16 values in trits write 20 bytes.
template <const Packing& Packed>
void read_groups(BitReader reader, unsigned low_bits, unsigned count, const Levels& levels,
                 std::uint8_t* out) {
    for (unsigned first = 0; first < count; first += Packed.group) {
        unsigned low[Packed.group];
        unsigned packed = 0, packed_bits = 0;
        for (unsigned i = 0; i < Packed.group; ++i) {
            const unsigned field = reader.take(low_bits + Packed.piece_bits[i]);
            low[i] = bits(field, 0, low_bits);
            // Earlier pieces are the lower bits of the packed number.
            packed |= field >> low_bits << packed_bits;
            packed_bits += Packed.piece_bits[i];
        }
        for (unsigned i = 0; i < Packed.group; ++i)
            out[first + i] = levels[Packed.digits[packed][i] << low_bits | low[i]];
    }
}

// The sequence must be shorter than 128 bits, or the shift that builds the mask is undefined. The
// limits in the header parser ensure this.
void read_sequence(BlockBits stream, Range range, unsigned count, const Levels& levels,
                   std::uint8_t* out) {
    // The missing bits of a last group that is not full count as zeros.
    BitReader reader(stream & ((BlockBits{1} << range.sequence_bits(count)) - 1));
    if (range.base == 3)
        return read_groups<trits>(reader, range.low_bits, count, levels, out);
    if (range.base == 5)
        return read_groups<quints>(reader, range.low_bits, count, levels, out);
    for (unsigned index = 0; index < count; ++index)
        out[index] = levels[reader.take(range.low_bits)];
}

}  // namespace

void read_weights(BlockBits stream, unsigned range, unsigned count, std::uint8_t* out) {
    read_sequence(stream, ranges[range], count, weight_levels[range], out);
}

void read_colors(BlockBits stream, unsigned range, unsigned count, std::uint8_t* out) {
    read_sequence(stream, ranges[range], count, color_levels[range], out);
}

}  // namespace ks::texture::astc
