// The key of a graphics pipeline: what a draw's stages and render state make of it, 128 bytes that
// are compared and hashed as raw bytes, so every byte that a field does not use stays zero. The
// blend-state fields are filled only where the device lacks extended dynamic state 3 (elsewhere
// they are dynamic state), the vertex layout only where it lacks dynamic vertex input.
//
// The replay fills a key at each draw; the pipeline table makes and finds its pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace ks::gfx::vk {

// Per colour target, in the game's own numbering of blend functions and equations.
struct BlendEquation {
    std::uint8_t source_colour = 0;
    std::uint8_t destination_colour = 0;
    std::uint8_t source_alpha = 0;
    std::uint8_t destination_alpha = 0;
    std::uint8_t colour_operation = 0;
    std::uint8_t alpha_operation = 0;
    std::uint8_t unused[2] = {};
};

enum class TopologyClass : std::uint8_t { points = 0, lines = 1, triangles = 2, patches = 3 };

struct PipeKey {
    static constexpr std::size_t most_targets = 8;

    std::uint32_t vertex_stage = 0;    // the stage's serial number
    std::uint32_t fragment_stage = 0;  // 0: no fragment stage
    std::uint32_t write_masks = 0;     // blend state: 4 bits a target, R G B A from bit 4j
    std::uint32_t sample_mask = 0;     // blend state
    std::array<std::uint32_t, most_targets> colour_formats{};  // VkFormat, 0 for none
    std::uint32_t depth_format = 0;
    TopologyClass topology = TopologyClass::triangles;
    std::uint8_t colour_targets = 0;
    std::uint8_t samples = 1;
    std::uint8_t polygon_mode = 0;                // blend state: 0 point, 1 line, 2 fill
    std::uint8_t alpha_to_coverage = 0;           // where it is not dynamic
    std::uint8_t depth_clamp = 0;                 // blend state, where the device has depth clamp
    std::uint8_t logic_op = 3;                    // VkLogicOp; copy means off
    std::uint8_t sample_shading = 0;              // the fragment program shades per sample
    std::uint8_t blend_enables = 0;               // blend state: bit j for target j
    std::array<std::uint8_t, 3> vertex_layout{};  // little-endian layout number, 0 for none
    std::array<BlendEquation, most_targets> blend{};  // blend state

    bool operator==(const PipeKey& other) const {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }

    std::uint32_t vertex_layout_number() const {
        return vertex_layout[0] | vertex_layout[1] << 8 | vertex_layout[2] << 16;
    }
    void set_vertex_layout_number(std::uint32_t number) {
        vertex_layout = {std::uint8_t(number), std::uint8_t(number >> 8),
                         std::uint8_t(number >> 16)};
    }
};
static_assert(sizeof(PipeKey) == 128);
static_assert(offsetof(PipeKey, colour_formats) == 16 && offsetof(PipeKey, depth_format) == 48 &&
              offsetof(PipeKey, topology) == 52 && offsetof(PipeKey, logic_op) == 58 &&
              offsetof(PipeKey, vertex_layout) == 61 && offsetof(PipeKey, blend) == 64);

// The game's primitive modes 0 to 6 and the topology class of a pipeline.
constexpr TopologyClass topology_class(std::uint32_t primitive, bool tessellated) {
    if (tessellated)
        return TopologyClass::patches;
    return primitive == 0   ? TopologyClass::points
           : primitive <= 3 ? TopologyClass::lines
                            : TopologyClass::triangles;
}

// A pass signature: the key with what belongs to the stages cleared, so that one signature stands
// for the pass state that many stage pairs are drawn with.
constexpr PipeKey pass_signature(PipeKey key) {
    key.vertex_stage = 0;
    key.fragment_stage = 0;
    key.topology = TopologyClass::triangles;
    key.sample_shading = 0;
    key.vertex_layout = {};
    return key;
}

// The pipeline table's bucket hash: 64-bit FNV-1a over the 128 bytes.
inline std::uint64_t pipe_key_hash(const PipeKey& key) {
    unsigned char bytes[sizeof key];
    std::memcpy(bytes, &key, sizeof key);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

}  // namespace ks::gfx::vk
