/*
 * Builds a pipeline key from one row of the game's pass table: the row gives target count, blend
 * enables, write masks and the first target's blending, and the rest is fixed.
 */
#include "gfx/vulkan/pipelines/files/warm_pass.h"

#include "base/bytes.h"
#include "games/orrin/render/shader_facts.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t scene_format = 122;  // VK_FORMAT_B10G11R11_UFLOAT_PACK32
constexpr std::uint32_t depth_format = 130;  // VK_FORMAT_D32_SFLOAT_S8_UINT
constexpr std::uint8_t fill = 2;

BlendEquation blend_of(const orrin::render::WarmPassRow& row) {
    return {row.bytes[2], row.bytes[3], row.bytes[4], row.bytes[5], row.bytes[6], row.bytes[7]};
}

}  // namespace

PipeKey warm_pass_key(std::size_t pass) {
    const auto& rows = orrin::render::warm_pass_rows;
    // A pass past the last row wraps round to the first ones.
    const auto& row = rows[pass % rows.size()];
    PipeKey key{};
    // Keys are compared and hashed as raw bytes, so everything is zeroed before the fields are
    // set.
    std::memset(&key, 0, sizeof key);
    key.sample_mask = 0xFFFFFFFF;
    key.colour_formats[0] = pass == 1 ? 0 : scene_format;
    key.depth_format = depth_format;
    key.topology = TopologyClass::triangles;
    key.colour_targets = row.bytes[0];
    key.samples = 1;
    key.polygon_mode = fill;
    key.logic_op = 3;
    key.blend_enables = row.bytes[1];
    // Bytes 8 to 11 of the row, read as one 32-bit value.
    key.write_masks = load<std::uint32_t>(&row.bytes[8]);
    key.blend[0] = blend_of(row);
    // Targets 1 to 7 take the first row's blending, whatever the pass.
    for (std::size_t target = 1; target < PipeKey::most_targets; ++target)
        key.blend[target] = blend_of(rows[0]);
    return key;
}

}  // namespace ks::gfx::vk
