/*
 * Turns the colour values of one partition into the two endpoints that its texels are blended
 * between. unpack_endpoints() picks a function from `modes` by number, and each function reads as
 * many values as value_count() gives for that mode. LDR modes build channels of 0 to 255, and the
 * direct and offset RGB ones end in ordered(). HDR modes build 12-bit channels and pass through
 * hdr(), which puts the major channel in its place, clamps, and sets both HDR flags; the two modes
 * with an alpha of their own then overwrite the one from hdr().
 */
#include "gfx/texture/codecs/astc_endpoints.h"

#include <algorithm>

#include "gfx/texture/codecs/block.h"

namespace ks::texture::astc {
namespace {

using Values = const std::uint8_t*;

constexpr int ldr_one = 0xFF;
constexpr int hdr_one = 0x780;
constexpr int hdr_max = 0xFFF;

Color clamp(Color color, int top) {
    return __builtin_elementwise_min(__builtin_elementwise_max(color, Color{}), Color{} + top);
}

Color grey(int luminance, int opacity) { return Color{luminance, luminance, luminance, opacity}; }

int rgb_sum(Color color) { return color[red] + color[green] + color[blue]; }

// An encoder asks for blue contraction, which gives greys more precision, by storing the brighter
// endpoint first.
Endpoints ordered(Color first, Color second) {
    const auto contract = [](Color c) {
        return Color{(c[red] + c[blue]) >> 1, (c[green] + c[blue]) >> 1, c[blue], c[alpha]};
    };
    // The sums are taken before clamping, so for offset modes the test is on the sign of the
    // summed offsets. `first` is within 0 to 255 already, and only `second` can leave that range.
    // Stored ends (200, 100, 50) and (100, 50, 20) come out as (60, 35, 20) and (125, 75, 50).
    if (rgb_sum(second) >= rgb_sum(first))
        return {first, clamp(second, ldr_one)};
    return {clamp(contract(second), ldr_one), contract(first)};
}

// Of each pair of values, the second holds the base's top bit above a signed offset of 6 bits.
Endpoints base_and_offset(Color low, Color high) {
    const Color base = low >> 1 | (high & 0x80);
    // Flipping the sign bit and subtracting its weight extends the sign in every lane. With low
    // 100 and high 0xC6, base is 50 | 128 = 178, the offset field is 35, which means -29, and the
    // second end is 149.
    return {base, base + ((high >> 1 & 0x3F) ^ 0x20) - 0x20};
}

Endpoints luminance_direct(Values v) { return {grey(v[0], ldr_one), grey(v[1], ldr_one)}; }

Endpoints luminance_offset(Values v) {
    // The top two bits of v[1] complete the base, and its other six are an offset that only
    // brightens. 0x80 and 0xC5 give a base of 224 and a second end of 229.
    const int base = v[0] >> 2 | (v[1] & 0xC0);
    return {grey(base, ldr_one), grey(std::min(base + (v[1] & 0x3F), ldr_one), ldr_one)};
}

Endpoints luminance_alpha_direct(Values v) { return {grey(v[0], v[2]), grey(v[1], v[3])}; }

Endpoints luminance_alpha_offset(Values v) {
    const Endpoints ends = base_and_offset(grey(v[0], v[2]), grey(v[1], v[3]));
    return {ends.first, clamp(ends.second, ldr_one)};
}

template <bool Alpha>
Endpoints rgb_scale(Values v) {
    const Color second{v[0], v[1], v[2], Alpha ? v[5] : ldr_one};
    // The scale is in 256ths, so `first` is never brighter than `second`: 200 with a scale of 128
    // gives 100. The product also touches the alpha lane, which is why alpha is set afterwards.
    Color first = second * v[3] >> 8;
    first[alpha] = Alpha ? v[4] : ldr_one;
    return {first, second};
}

// Every other value.
template <bool Alpha>
Color interleaved(Values v) {
    return Color{v[0], v[2], v[4], Alpha ? v[6] : ldr_one};
}

template <bool Alpha>
Endpoints rgb_direct(Values v) {
    return ordered(interleaved<Alpha>(v), interleaved<Alpha>(v + 1));
}

template <bool Alpha>
Endpoints rgb_offset(Values v) {
    Endpoints ends = base_and_offset(interleaved<Alpha>(v), interleaved<Alpha>(v + 1));
    // base_and_offset() has also shifted the filler alpha, so it must be made opaque again.
    if (!Alpha)
        ends.first[alpha] = ends.second[alpha] = ldr_one;
    return ordered(ends.first, ends.second);
}

// The HDR modes store their largest channel, the major one, in the place of red.
Endpoints hdr(Color first, Color second, unsigned major = red) {
    const auto finish = [major](Color color) {
        const int stored_as_red = color[red];
        color[red] = color[major];
        color[major] = stored_as_red;
        color[alpha] = hdr_one;
        return clamp(color, hdr_max);
    };
    return {finish(first), finish(second), true, true};
}

Endpoints hdr_luminance_large(Values v) {
    // The order of the two values carries one more bit. Stored in descending order, they mean
    // levels half a step inwards: 11 and 9 give 152 and 168 instead of multiples of 16.
    if (v[1] >= v[0])
        return hdr(grey(v[0] << 4, 0), grey(v[1] << 4, 0));
    return hdr(grey((v[1] << 4) + 8, 0), grey((v[0] << 4) - 8, 0));
}

Endpoints hdr_luminance_small(Values v) {
    // The top bit of v[0] trades precision for reach. 0x85 and 0x43 have shift 2, so the base is
    // 0x400 | 0x14 = 0x414, and the offset 3 << 2 makes the second end 0x420.
    const int shift = (v[0] & 0x80) != 0 ? 2 : 1;
    const int offset_mask = shift == 2 ? 0x1F : 0x0F;
    const int base = (v[1] & ~offset_mask) << 4 | (v[0] & 0x7F) << shift;
    return hdr(grey(base, 0), grey(base + ((v[1] & offset_mask) << shift), 0));
}

// In the HDR RGB modes, the submode decides which field each of several spare bits belongs to.
struct SpareBit {
    unsigned submodes;  // a bit for each one in which the row holds
    unsigned value, value_bit;
    unsigned field, field_bit;
};

// Bits are only ORed in, so the caller must leave the target positions at 0. The row {0x30, 1, 6,
// g, 6} holds in submodes 4 and 5 and copies bit 6 of v[1] to bit 6 of g.
void place_spare_bits(std::span<const SpareBit> rows, unsigned submode, Values v, int* fields) {
    for (const SpareBit& row : rows)
        if (bits(row.submodes, submode, 1) != 0)
            fields[row.field] |= (v[row.value] >> row.value_bit & 1) << row.field_bit;
}

Endpoints hdr_rgb_scale(Values v) {
    enum { r, g, b, scale };
    static constexpr SpareBit spare_bits[] = {
        {0x30, 1, 6, g, 6},     {0x3A, 1, 5, g, 5},     {0x30, 2, 6, b, 6},     {0x3A, 2, 5, b, 5},
        {0x3D, 3, 5, scale, 5}, {0x2D, 3, 6, scale, 6}, {0x04, 3, 7, scale, 7}, {0x3B, 3, 7, r, 6},
        {0x04, 2, 5, r, 6},     {0x10, 3, 6, r, 7},     {0x0F, 2, 6, r, 7},     {0x05, 1, 5, r, 8},
        {0x0A, 1, 6, r, 8},     {0x05, 1, 6, r, 9},     {0x02, 3, 5, r, 9},     {0x01, 2, 5, r, 10},
        {0x02, 3, 6, r, 10},
    };
    constexpr unsigned absolute_submode = 5;
    constexpr int shifts[] = {1, 1, 2, 3, 4, 5};

    unsigned submode = v[0] >> 6;
    unsigned major = v[1] >> 7 | v[2] >> 7 << 1;
    // Three channels leave the value 3 free as an escape. The two submode bits then name the major
    // channel for submode 4, or, when they are 3 as well, select submode 5, where the channels are
    // stored as they are and not as differences.
    if (major == 3) {
        major = submode == 3 ? 0 : submode;
        submode = submode == 3 ? absolute_submode : 4;
    }
    int f[] = {v[0] & 0x3F, v[1] & 0x1F, v[2] & 0x1F, v[3] & 0x1F};
    place_spare_bits(spare_bits, submode, v, f);
    const Color stored = submode == absolute_submode ? Color{f[r], f[g], f[b]}
                                                     : Color{f[r], f[r] - f[g], f[r] - f[b]};
    const Color second = stored * (1 << shifts[submode]);
    // The first end is the second, lowered by the same amount in each colour channel.
    return hdr(second - (f[scale] << shifts[submode]), second, major);
}

Endpoints hdr_rgb(Values v) {
    enum { a, b0, b1, c, d0, d1 };
    static constexpr SpareBit spare_bits[] = {
        {0xA4, 2, 6, a, 9},  {0x08, 4, 6, a, 9},  {0x50, 4, 5, a, 9},  {0x50, 5, 5, a, 10},
        {0xA0, 3, 6, a, 10}, {0xC0, 4, 6, a, 11}, {0x04, 3, 6, c, 6},  {0xE8, 5, 6, c, 6},
        {0x20, 4, 6, c, 7},  {0x5B, 2, 6, b0, 6}, {0x5B, 3, 6, b1, 6}, {0x12, 4, 6, b0, 7},
        {0x12, 5, 6, b1, 7},
    };
    constexpr unsigned d_bits[] = {7, 6, 7, 6, 5, 6, 5, 6};

    const unsigned major = v[4] >> 7 | v[5] >> 7 << 1;
    // The escape for direct storage: red and green have 8 bits, but blue has 7, as the top bits of
    // v[4] and v[5] were spent on `major`.
    if (major == 3)
        return hdr(Color{v[0] << 4, v[2] << 4, (v[4] & 0x7F) << 5},
                   Color{v[1] << 4, v[3] << 4, (v[5] & 0x7F) << 5});

    const unsigned submode = v[1] >> 7 | v[2] >> 7 << 1 | v[3] >> 7 << 2;
    int f[] = {v[0] | (v[1] & 0x40) << 2,
               v[2] & 0x3F,
               v[3] & 0x3F,
               v[1] & 0x3F,
               static_cast<int>(sign_extend(v[4], d_bits[submode])),
               static_cast<int>(sign_extend(v[5], d_bits[submode]))};
    place_spare_bits(spare_bits, submode, v, f);
    // Coarser units go with narrower fields: 8, 4, 2 and 1 for submodes 0-1, 2-3, 4-5 and 6-7.
    const int unit = 8 >> submode / 2;
    const Color second{f[a], f[a] - f[b0], f[a] - f[b1]};
    // With a = 200, b0 = 20, b1 = 30, c = 10, d0 = -3, d1 = 5 and unit 8, the second end is (1600,
    // 1440, 1360) and the first (1520, 1384, 1240).
    return hdr((second - f[c] - Color{0, f[d0], f[d1]}) * unit, second * unit, major);
}

Endpoints hdr_rgb_ldr_alpha(Values v) {
    Endpoints ends = hdr_rgb(v);
    ends.first[alpha] = v[6];
    ends.second[alpha] = v[7];
    ends.hdr_alpha = false;
    return ends;
}

Endpoints hdr_rgba(Values v) {
    Endpoints ends = hdr_rgb(v);
    const unsigned submode = v[6] >> 7 | v[7] >> 7 << 1;
    const int low = v[6] & 0x7F, high = v[7] & 0x7F;
    if (submode == 3) {
        ends.first[alpha] = low << 5;
        ends.second[alpha] = high << 5;
        return ends;
    }
    const unsigned offset_bits = 6 - submode;
    const int unit = 16 >> submode;
    // The bits of `high` above the offset extend the base. In submode 1, low 0x10 and high 0x63
    // give base 0x10 | 3 << 7 = 400 and offset 3, so the ends are 3200 and 3224.
    const int base = low | high >> offset_bits << 7;
    const int offset = sign_extend(high, offset_bits);
    ends.first[alpha] = base * unit;
    ends.second[alpha] = std::clamp((base + offset) * unit, 0, hdr_max);
    return ends;
}

// Indexed by mode number. Each row of four is one class, and value_count() relies on that: its
// modes take 2, 4, 6 or 8 values. The index is not checked, but parse_header() builds numbers from
// 0 to 15.
constexpr Endpoints (*modes[16])(Values) = {
    luminance_direct,       luminance_offset,       hdr_luminance_large, hdr_luminance_small,
    luminance_alpha_direct, luminance_alpha_offset, rgb_scale<false>,    hdr_rgb_scale,
    rgb_direct<false>,      rgb_offset<false>,      rgb_scale<true>,     hdr_rgb,
    rgb_direct<true>,       rgb_offset<true>,       hdr_rgb_ldr_alpha,   hdr_rgba,
};

}  // namespace

Endpoints unpack_endpoints(unsigned endpoint_mode, const std::uint8_t* values) {
    return modes[endpoint_mode](values);
}

}  // namespace ks::texture::astc
