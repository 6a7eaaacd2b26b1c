#include "gfx/vulkan/replay/profile_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t triangle_strip = 5;

float float_at(ByteView bytes, std::size_t index) {
    float value = 0;
    std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof value);
    return value;
}

}  // namespace

int hud_area_value(options::HudArea area) { return area == options::HudArea::screen ? 0 : 1; }

std::uint32_t program_code_hash(ByteView code) {
    std::uint32_t hash = 0x811c9dc5;
    for (const std::uint8_t byte : code)
        hash = (hash ^ byte) * 16777619u;
    return hash | 1;
}

std::optional<Viewport> widened_viewport(const RenderProfile& profile, float wide,
                                         const WideningDraw& draw) {
    if (draw.mode != triangle_strip || wide == 1 || !draw.fragment_stage || !draw.viewport_set ||
        !(draw.viewport.height <= profile.widened_height))
        return std::nullopt;
    bool known = std::ranges::find(profile.widened_programs, draw.vertex_hash) !=
                 profile.widened_programs.end();
    if (!known && profile.widened_when_affine != 0 &&
        draw.vertex_hash == profile.widened_when_affine) {
        constexpr std::size_t floats = 48;
        const ByteView& b = draw.vertex_binding0;
        known = b.size() >= floats * sizeof(float) && float_at(b, 44) == 0 &&
                float_at(b, 45) == 0 && float_at(b, 46) == 0 && float_at(b, 47) == 1;
    }
    if (!known)
        return std::nullopt;
    Viewport widened = draw.viewport;
    widened.x = draw.viewport.x - (wide - 1) * draw.viewport.width / 2;
    widened.width = draw.viewport.width * wide;
    return widened;
}

std::uint32_t ProfileHooks::vertex_hash(const nvn_program& program) {
    const ByteView code = program.stage(nvn_shader_stage::vertex).code;
    Kept& kept = hashes_[&program];
    // The program may get new shaders: the code's place tells.
    if (kept.code != code.data() || kept.hash == 0)
        kept = {code.data(), program_code_hash(code)};
    return kept.hash;
}

DrawOverrides ProfileHooks::draw(const DrawView& draw, const DrawState& state) {
    if (wide_ == 1 || draw.mode != triangle_strip)
        return {};
    const nvn_program* vertex = state.programs[0];
    if (!vertex || vertex->finalized)
        return {};
    const BufferRange binding0 = state.uniform_buffers[0][0];
    const WideningDraw seen{.mode = draw.mode,
                            .vertex_hash = vertex_hash(*vertex),
                            .fragment_stage = state.programs[1] != nullptr,
                            .viewport_set = state.viewport_changed,
                            .viewport = state.viewport,
                            .vertex_binding0 = binding0.empty() ? ByteView{} : binding0.bytes()};
    DrawOverrides overrides;
    overrides.viewport = widened_viewport(profile_, wide_, seen);
    return overrides;
}

}  // namespace ks::gfx::vk
