// Samplers and their builders. A sampler is a copy of its builder, so they share their getters.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using gfx::ColorBits;
using gfx::ColorKind;
using Sampler = gfx::nvn_sampler_desc;

// The modes arrive as 8-bit values and are kept in the order s, t, r, which get_wrap_mode relies
// on. The getter widens each one to 32 bits on its way out.
void set_wrap_mode(Sampler& sampler, std::uint8_t s, std::uint8_t t, std::uint8_t r) {
    sampler.wrap = {s, t, r};
}

void get_wrap_mode(const Sampler& sampler, std::int32_t* s, std::int32_t* t, std::int32_t* r) {
    write_out(s, sampler.wrap[0]);
    write_out(t, sampler.wrap[1]);
    write_out(r, sampler.wrap[2]);
}

// One function serves the three border-color setters. The color's bits are stored unconverted, and
// the kind, fixed by the row that was called, records how they are to be read.
template <ColorKind kind>
void set_border_color(Sampler& sampler, const ColorBits* color) {
    // A null color leaves both the old bits and the old kind in place, so the two still match.
    if (!color)
        return;
    sampler.border_color = *color;
    sampler.border_kind = kind;
}

// The whole description is copied, so later changes to the builder do not reach the sampler. There
// is no failing case.
bool initialize(Sampler& sampler, const Sampler& builder) {
    sampler = builder;
    return true;
}

// Taking the address instead of the object shows that the sampler's contents are neither read nor
// changed; only the label kept under that address is dropped.
void finalize(GuestAddress sampler) { device().labels.nvn_label_clear(sampler); }

// A null on either side gives false, even when both are null. The records are compared as bytes,
// not as numbers, so samplers whose LOD biases are 0.0 and -0.0 count as different.
bool compare(const Sampler* one, const Sampler* other) {
    return one && other && std::ranges::equal(record_bytes(*one), record_bytes(*other));
}

// Builder and sampler rows can name the same handler because both are the same type. The three
// border-color getters also share one: they return the stored bits whatever kind was set, so a
// color set as floats and read through the integer getter comes back as the floats' bit patterns.
constexpr host_handler_entry rows[] = {
    {"nvnSamplerBuilderSetDefaults", sets_defaults<Sampler>},
    {"nvnSamplerBuilderSetMinMagFilter", sets<&Sampler::min_filter, &Sampler::mag_filter>},
    {"nvnSamplerBuilderSetWrapMode", handler<set_wrap_mode>},
    {"nvnSamplerBuilderSetCompare", sets<&Sampler::compare_mode, &Sampler::compare_function>},
    {"nvnSamplerBuilderSetReductionFilter", sets<&Sampler::reduction_filter>},
    {"nvnSamplerBuilderSetLodClamp", sets<&Sampler::min_lod, &Sampler::max_lod>},
    {"nvnSamplerBuilderSetLodBias", sets<&Sampler::lod_bias>},
    {"nvnSamplerBuilderSetMaxAnisotropy", sets<&Sampler::max_anisotropy>},
    {"nvnSamplerBuilderSetBorderColor", handler<set_border_color<ColorKind::floating>>},
    {"nvnSamplerBuilderSetBorderColori", handler<set_border_color<ColorKind::signed_integer>>},
    {"nvnSamplerBuilderSetBorderColorui", handler<set_border_color<ColorKind::unsigned_integer>>},
    {"nvnSamplerBuilderSetLodSnap", sets<&Sampler::lod_snap>},
    {"nvnSamplerBuilderGetLodSnap", gets<&Sampler::lod_snap>},

    {"nvnSamplerInitialize", handler<initialize>},
    {"nvnSamplerFinalize", handler<finalize>},
    {"nvnSamplerCompare", handler<compare>},

    {"nvnSamplerBuilderGetMinMagFilter", writes<&Sampler::min_filter, &Sampler::mag_filter>},
    {"nvnSamplerGetMinMagFilter", writes<&Sampler::min_filter, &Sampler::mag_filter>},
    {"nvnSamplerBuilderGetWrapMode", handler<get_wrap_mode>},
    {"nvnSamplerGetWrapMode", handler<get_wrap_mode>},
    {"nvnSamplerBuilderGetCompare", writes<&Sampler::compare_mode, &Sampler::compare_function>},
    {"nvnSamplerGetCompare", writes<&Sampler::compare_mode, &Sampler::compare_function>},
    {"nvnSamplerBuilderGetReductionFilter", gets<&Sampler::reduction_filter>},
    {"nvnSamplerGetReductionFilter", gets<&Sampler::reduction_filter>},
    {"nvnSamplerBuilderGetLodClamp", writes<&Sampler::min_lod, &Sampler::max_lod>},
    {"nvnSamplerGetLodClamp", writes<&Sampler::min_lod, &Sampler::max_lod>},
    {"nvnSamplerBuilderGetLodBias", gets<&Sampler::lod_bias>},
    {"nvnSamplerGetLodBias", gets<&Sampler::lod_bias>},
    {"nvnSamplerBuilderGetMaxAnisotropy", gets<&Sampler::max_anisotropy>},
    {"nvnSamplerGetMaxAnisotropy", gets<&Sampler::max_anisotropy>},
    {"nvnSamplerBuilderGetBorderColor", writes<&Sampler::border_color>},
    {"nvnSamplerGetBorderColor", writes<&Sampler::border_color>},
    {"nvnSamplerBuilderGetBorderColori", writes<&Sampler::border_color>},
    {"nvnSamplerGetBorderColori", writes<&Sampler::border_color>},
    {"nvnSamplerBuilderGetBorderColorui", writes<&Sampler::border_color>},
    {"nvnSamplerGetBorderColorui", writes<&Sampler::border_color>},
};

}  // namespace

const core::HandlerTable sampler_calls = rows;

}  // namespace ks::nvn
