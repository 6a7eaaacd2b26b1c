/*
 * Writes GLSL for the texture instructions in their long forms. An emitter reads the unit, type
 * and position through begin_access, refuses the forms it does not handle, and takes level, offset
 * and reference from the registers at B. A shared writer then leaves the texel in `tv`, from which
 * write_result fills the destination registers, so it has to come last. The level and size queries
 * fill `q` and `tq` instead and set no predicate.
 */
#include "gfx/shader/emit/instructions.h"
#include "gfx/shader/emit/sampling.h"

namespace ks::gfx::shader {
namespace {

namespace texture = field::texture;

// The long forms have the layer in register A if there is one, and then the axes.
std::optional<TextureAccess> begin_access(Emitter& e, Instruction i) {
    const std::optional<unsigned> unit = texture_unit(e, i);
    if (!unit)
        return std::nullopt;
    const TextureType type{i[texture::type]};
    // The flag adds one: with A = 4, a d2_array has its layer in r4 and x and y in r5 and r6,
    // while a d2 has x in r4. Types without a layer also get A as theirs, which then does not
    // count.
    const unsigned x = i[field::a] + is_array(type);
    return TextureAccess{*unit, type, {{x, x + 1, x + 2}, i[field::a]}};
}

// The components that the mask selects go to consecutive registers.
void write_masked(Emitter& e, Instruction i, std::invocable<unsigned> auto component) {
    // The register moves on only for a selected component: mask 0b1010 with destination 4 puts
    // component 1 in r4 and component 3 in r5.
    unsigned next = i[field::dest];
    if (next == zero_register)
        return;
    for (const unsigned k : set_bits(i[texture::mask]))
        e.mx_append(" {} = {};", e.target(next++), component(k));
}

// The predicate says that the texels were resident, which here they always are.
void write_result(Emitter& e, Instruction i, const TextureAccess& access) {
    write_masked(e, i, [&](unsigned k) { return result_bits(e, access, k); });
    e.set_predicate(i[texture::predicate], "true");
}

enum class Lod { automatic, zero, bias, level };

constexpr Lod lod_modes[] = {Lod::automatic, Lod::zero, Lod::bias, Lod::level};

}  // namespace

void mx_emit_tex(Emitter& e, Instruction i) {
    auto access = begin_access(e, i);
    if (!access)
        return;
    if (i.has(texture::tex_clamp))
        return e.mx_fail("TEX.LC", "TEX with LOD clamp");
    const Lod lod = lod_modes[i[texture::tex_lod_mode]];
    const bool compares = i.has(texture::compare);
    if (access->type == TextureType::d3_array || (access->type == TextureType::d3 && compares))
        return e.mx_fail("TEX", "TEX type {} lod mode {}", i[texture::type],
                         i[texture::tex_lod_mode]);

    // Only fragments have neighbours to take a level from.
    const bool implicit =
        e.program().is(Stage::fragment) && (lod == Lod::automatic || lod == Lod::bias);
    const bool offset = i.has(texture::tex_offset);
    // GLSL's texture() on a cube array with comparison has no form with a bias, level or offset.
    // Other stages than fragment need a level in every mode, so there this type is refused with
    // any of them.
    if (access->type == TextureType::cube_array && compares &&
        (!implicit || lod == Lod::bias || offset))
        return e.mx_fail("TEX", "shadow cube array with lod/offset/bias");

    // B holds the bias or level, then the offsets, then the reference, without gaps. With B = 8, a
    // bias and a reference lie in r8 and r9; offsets between them move the reference to r10.
    unsigned next = i[field::b];
    if (!implicit)
        access->lod = lod == Lod::level ? e.float_reg(next) : "0.0";
    else if (lod == Lod::bias)
        access->bias = e.float_reg(next);
    // This goes by the encoding, not by what was read: outside a fragment stage the bias is left
    // out, but its register must still be skipped.
    next += lod == Lod::bias || lod == Lod::level;
    if (offset)
        access->offset = offset_vector(e, access->type, next++, texel_offsets);
    if (compares)
        access->reference = e.float_reg(next);
    write_sample(e, *access);
    write_result(e, i, *access);
}

void mx_emit_tld(Emitter& e, Instruction i) {
    auto access = begin_access(e, i);
    if (!access)
        return;
    if (i.has(texture::tld_clamp))
        return e.mx_fail("TLD.CL", "TLD with LOD clamp");
    if (access->type > TextureType::d3)
        return e.mx_fail("TLD", "TLD texture type {}", i[texture::type]);

    access->multisample = i.has(texture::tld_multisample) && axis_count(access->type) == 2;
    const unsigned offset = i[field::b] + i[texture::tld_lod];
    if (access->multisample) {
        // texelFetch takes the sample where it otherwise takes the level, hence `lod`. Level and
        // offsets are skipped unread: with B = 8 and both present, the sample is in r10.
        access->lod = e.int_reg(offset + i[texture::tld_offset]);
    } else {
        access->lod = i.has(texture::tld_lod) ? e.int_reg(i[field::b]) : "0";
        if (i.has(texture::tld_offset))
            access->offset = offset_vector(e, access->type, offset, texel_offsets);
    }
    write_fetch(e, *access);
    write_result(e, i, *access);
}

void mx_emit_tld4(Emitter& e, Instruction i) {
    enum OffsetRegisters : unsigned { none, one, per_texel };
    auto access = begin_access(e, i);
    if (!access)
        return;
    if (axis_count(access->type) != 2 && !is_cube(access->type))
        return e.mx_fail("TLD4", "gather on texture type {}", i[texture::type]);
    const unsigned offsets = i[texture::tld4_offsets];
    if (offsets > per_texel || (offsets == per_texel && is_cube(access->type)))
        return e.mx_fail("TLD4.PTP", "gather offset mode {} on texture type {}", offsets,
                         i[texture::type]);

    if (offsets == one)
        access->offset = offset_vector(e, access->type, i[field::b], gather_offsets);
    // The mode is also the number of registers that the offsets take, 0, 1 or 2, so the reference
    // follows directly after them.
    if (i.has(texture::compare))
        access->reference = e.float_reg(i[field::b] + offsets);
    if (offsets == per_texel)
        write_scattered_gather(e, *access, i[texture::tld4_component], i[field::b]);
    else
        write_gather(e, *access, i[texture::tld4_component]);
    write_result(e, i, *access);
}

void mx_emit_tmml(Emitter& e, Instruction i) {
    const auto access = begin_access(e, i);
    if (!access)
        return;
    if (!e.program().is(Stage::fragment))
        return e.mx_fail("TMML", "LOD query outside a fragment shader");
    if (access->type == TextureType::d3_array)
        return e.mx_fail("TMML", "type {}", i[texture::type]);

    e.mx_append("vec2 q = textureQueryLod({}, {});",
                mx_sampler_decl(e, access->unit, type_name(access->type), false),
                float_axes(e, access->type, access->position));
    // Fixed point with eight fractional bits: 2.5 becomes 640. Converting a negative float
    // straight to uint is undefined in GLSL; by way of int, -0.5 gives 0xffffff80. The last two
    // components are zero.
    write_masked(
        e, i, [](unsigned k) { return k < 2 ? fmt::format("uint(int(q[{}] * 256.0))", k) : "0u"; });
}

void mx_emit_txd(Emitter& e, Instruction i) {
    auto access = begin_access(e, i);
    if (!access)
        return;
    if (i.has(texture::txd_clamp))
        return e.mx_fail("TXD.LC", "TXD with LOD clamp");
    if (access->type > TextureType::d2_array)
        return e.mx_fail("TXD", "TXD texture type {}", i[texture::type]);

    // Here the layer comes after the axes, and shares its register with the offsets.
    const unsigned a = i[field::a];
    const unsigned b = i[field::b];
    access->position = {{a, a + 1}, a + axis_count(access->type)};
    // Each axis has its two derivatives side by side, so a vector takes every second register:
    // with B = 8 and two axes, (r8, r10) and (r9, r11).
    access->gradients = fmt::format("{}, {}", float_axes(e, access->type, {{b, b + 2}}),
                                    float_axes(e, access->type, {{b + 1, b + 3}}));
    if (i.has(texture::txd_offset))
        access->offset = offset_vector(e, access->type, access->position.layer, gradient_offsets);
    write_sample(e, *access);
    write_result(e, i, *access);
}

// Answers from the sizes that the game gave, since the host's texture may be scaled.
void mx_emit_txq(Emitter& e, Instruction i) {
    constexpr unsigned dimensions = 1;
    const std::optional<unsigned> unit = texture_unit(e, i);
    if (!unit)
        return;
    if (i[texture::txq_mode] != dimensions)
        return e.mx_fail("TXQ", "TXQ mode {}", i[texture::txq_mode]);

    const unsigned size = mx_texture_size_word(*unit);
    // A nonzero size is halved for each level but stays at least 1: at level 3, 256 gives 32 and 5
    // gives 1. The third shrinks only if the upper half of the fourth word is set, as a number of
    // layers is the same at every level.
    e.mx_append(
        "uint lq = {0}; uint lv = c2[{4}u]; uvec4 tq = uvec4("
        "c2[{1}u] == 0u ? 0u : max(c2[{1}u] >> lq, 1u), "
        "c2[{2}u] == 0u ? 0u : max(c2[{2}u] >> lq, 1u), "
        "(lv >> 16) != 0u ? max(c2[{3}u] >> lq, 1u) : c2[{3}u], lv & 0xffffu);",
        e.a(i), size, size + 1, size + 2, size + 3);
    write_masked(e, i, [](unsigned k) { return fmt::format("tq[{}]", k); });
}

}  // namespace ks::gfx::shader
