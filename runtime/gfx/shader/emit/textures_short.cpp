/*
 * Writes GLSL for the short texture instructions, whose operands are packed into registers in a
 * few fixed ways. For sampling and fetching, the encoding's number picks a row of a table, and
 * access_of turns its slots into registers and operand texts; a gather builds its row from two
 * flags. The level is added afterwards, as a float for sampling and an integer for fetching. Once
 * the shared writer has filled `tv`, write_pairs spreads the chosen components over one or two
 * destinations.
 */
#include <algorithm>

#include "gfx/shader/emit/instructions.h"
#include "gfx/shader/emit/sampling.h"

namespace ks::gfx::shader {
namespace {

namespace texture = field::texture;
using enum TextureType;

// A short form has up to four operands: in register A, the one after it, B, and the one after that.
enum Slot { absent, a0, a1, b0, b1 };

// Counts on the order of Slot: with A = 4 and B = 8, a1 is r5 and b1 is r9. Since `absent` is
// zero, axes that a row does not list end up at the zero register.
unsigned register_in(Instruction i, Slot slot) {
    if (slot == absent)
        return zero_register;
    return slot < b0 ? i[field::a] + (slot - a0) : i[field::b] + (slot - b0);
}

struct Variant {
    unsigned number;
    TextureType type;
    std::array<Slot, 3> axes;  // an array's layer is in a0
    Slot lod = absent;
    Slot reference = absent;
    Slot offset = absent;
    // Lets a fragment stage take the level from its neighbours. Such a row names no level, so
    // other stages sample it at level zero.
    bool implicit = false;
    bool multisample = false;
};

constexpr Variant sample_variants[] = {
    {.number = 0, .type = d1, .axes{a0}},
    {.number = 1, .type = d2, .axes{a0, b0}, .implicit = true},
    {.number = 2, .type = d2, .axes{a0, b0}},
    {.number = 3, .type = d2, .axes{a0, a1}, .lod = b0},
    {.number = 4, .type = d2, .axes{a0, a1}, .reference = b0, .implicit = true},
    {.number = 5, .type = d2, .axes{a0, a1}, .lod = b0, .reference = b1},
    {.number = 6, .type = d2, .axes{a0, a1}, .reference = b0},
    {.number = 7, .type = d2_array, .axes{a1, b0}, .implicit = true},
    {.number = 8, .type = d2_array, .axes{a1, b0}},
    {.number = 9, .type = d2_array, .axes{a1, b0}, .reference = b1},
    {.number = 10, .type = d3, .axes{a0, a1, b0}, .implicit = true},
    {.number = 11, .type = d3, .axes{a0, a1, b0}},
    {.number = 12, .type = cube, .axes{a0, a1, b0}, .implicit = true},
    {.number = 13, .type = cube, .axes{a0, a1, b0}, .lod = b1},
};

// Numbers without a row are refused by find_variant. In row 6 the `lod` slot holds the sample, and
// in row 8 the layer is in a0 while a1 is unused.
constexpr Variant fetch_variants[] = {
    {.number = 0, .type = d1, .axes{a0}},
    {.number = 1, .type = d1, .axes{a0}, .lod = b0},
    {.number = 2, .type = d2, .axes{a0, b0}},
    {.number = 4, .type = d2, .axes{a0, a1}, .offset = b0},
    {.number = 5, .type = d2, .axes{a0, a1}, .lod = b0},
    {.number = 6, .type = d2, .axes{a0, a1}, .lod = b0, .multisample = true},
    {.number = 7, .type = d3, .axes{a0, a1, b0}},
    {.number = 8, .type = d2_array, .axes{b0, b1}},
    {.number = 12, .type = d2, .axes{a0, a1}, .lod = b0, .offset = b1},
};

// The result points into the static table, so it outlives the span. Null means that the failure
// has been reported.
const Variant* find_variant(Emitter& e, Instruction i, std::span<const Variant> variants) {
    const auto found = std::ranges::find(variants, i[texture::variant], &Variant::number);
    if (found != variants.end())
        return &*found;
    e.mx_fail(i.name(), "{} encoding {}", i.name(), i[texture::variant]);
    return nullptr;
}

// All but the level, whose type depends on the instruction.
TextureAccess access_of(Emitter& e, Instruction i, unsigned unit, const Variant& variant,
                        OffsetFields offsets) {
    const auto [x, y, z] = variant.axes;
    TextureAccess access{unit,
                         variant.type,
                         {{register_in(i, x), register_in(i, y), register_in(i, z)}, i[field::a]}};
    if (variant.reference != absent)
        access.reference = e.float_reg(register_in(i, variant.reference));
    if (variant.offset != absent)
        access.offset = offset_vector(e, variant.type, register_in(i, variant.offset), offsets);
    access.multisample = variant.multisample;
    access.short_form = true;
    return access;
}

bool has_two_destinations(Instruction i) { return i[texture::second_dest] != zero_register; }

// Each destination takes two of the components: in two registers, or packed as halves into one.
void write_pairs(Emitter& e, Instruction i, const TextureAccess& access, unsigned mask,
                 bool as_halves) {
    // As whole words, components 0 to 3 of the list go to the first destination, the register
    // after it, the second destination and the one after that. As halves, each pair shares one
    // register, the earlier component in the low half. Three components leave the last high half
    // at 0.0.
    const std::vector<unsigned> components = set_bits(mask);
    for (unsigned k = 0; k < components.size(); ++k) {
        const unsigned pair = i[k < 2 ? field::dest : texture::second_dest];
        if (!as_halves) {
            e.mx_append(" {} = {};", e.target(pair + k % 2), result_bits(e, access, components[k]));
        } else if (k % 2 == 0) {
            e.mx_append(
                " {} = packHalf2x16(vec2(tv[{}], {}));", e.target(pair), components[k],
                k + 1 < components.size() ? fmt::format("tv[{}]", components[k + 1]) : "0.0");
        }
    }
}

void write_swizzled(Emitter& e, Instruction i, const TextureAccess& access) {
    enum Component : unsigned { r = 1, g = 2, b = 4, a = 8 };
    constexpr unsigned for_one[] = {r, g, b, a, r | g, r | a, g | a, b | a};
    // The last three entries are zero, which marks a swizzle that does not exist with two
    // destinations. With one destination all eight are valid.
    constexpr unsigned for_two[8] = {r | g | b, r | g | a, r | b | a, g | b | a, r | g | b | a};
    const unsigned mask = (has_two_destinations(i) ? for_two : for_one)[i[texture::swizzle]];
    if (mask == 0)
        return e.mx_fail(i.name(), "{} swizzle {}", i.name(), i[texture::swizzle]);
    write_pairs(e, i, access, mask, !i.has(texture::full_precision));
}

}  // namespace

void mx_emit_texs(Emitter& e, Instruction i) {
    const std::optional<unsigned> unit = texture_unit(e, i);
    const Variant* variant = find_variant(e, i, sample_variants);
    if (!unit || !variant)
        return;
    TextureAccess access = access_of(e, i, *unit, *variant, texel_offsets);
    // An empty level makes write_sample sample implicitly, so it may stay empty only in a fragment
    // stage and for a row that allows it.
    if (!variant->implicit || !e.program().is(Stage::fragment))
        access.lod = variant->lod == absent ? "0.0" : e.float_reg(register_in(i, variant->lod));
    write_sample(e, access);
    write_swizzled(e, i, access);
}

void mx_emit_tlds(Emitter& e, Instruction i) {
    const std::optional<unsigned> unit = texture_unit(e, i);
    const Variant* variant = find_variant(e, i, fetch_variants);
    if (!unit || !variant)
        return;
    TextureAccess access = access_of(e, i, *unit, *variant, texel_offsets);
    access.lod = variant->lod == absent ? "0" : e.int_reg(register_in(i, variant->lod));
    write_fetch(e, access);
    write_swizzled(e, i, access);
}

void mx_emit_tld4s(Emitter& e, Instruction i) {
    const std::optional<unsigned> unit = texture_unit(e, i);
    if (!unit)
        return;
    const bool offset = i.has(texture::tld4s_offset);
    const bool compares = i.has(texture::compare);
    // With neither offset nor comparison, y is in B. Either one moves y next to x and takes B
    // itself; with both, the offset comes first. For A = 4 and B = 8 that gives x, y, offset and
    // reference in r4, r5, r8 and r9.
    Variant variant{.type = d2, .axes{a0, offset || compares ? a1 : b0}};
    if (offset)
        variant.offset = b0;
    if (compares)
        variant.reference = offset ? b1 : b0;

    const TextureAccess access = access_of(e, i, *unit, variant, gather_offsets);
    write_gather(e, access, i[texture::tld4s_component]);
    write_pairs(e, i, access, has_two_destinations(i) ? 0b1111 : 0b11, i.has(texture::tld4s_half));
}

}  // namespace ks::gfx::shader
