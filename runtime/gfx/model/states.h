// The render-state and vertex-state objects, as the host packs them into the game's storage and
// into commands. Fields hold NVN's enumeration values as the game gave them, so any value may
// appear. A default-constructed state is what SetDefaults gives.
#pragma once

#include <array>
#include <cstdint>

namespace ks::gfx {

inline constexpr unsigned color_target_count = 8;

// A set of polygon faces.
inline constexpr std::uint32_t face_front = 1;
inline constexpr std::uint32_t face_back = 2;

// Comparisons run from never (1) to always (8) in OpenGL's order.
inline constexpr std::uint8_t compare_never = 1;
inline constexpr std::uint8_t compare_less = 2;
inline constexpr std::uint8_t compare_always = 8;

inline constexpr std::uint8_t blend_zero = 1;
inline constexpr std::uint8_t blend_one = 2;
inline constexpr std::uint8_t blend_add = 1;
inline constexpr std::uint8_t logic_op_copy = 3;
inline constexpr std::uint8_t stencil_keep = 1;
inline constexpr std::uint8_t front_face_counter_clockwise = 1;
inline constexpr std::uint8_t polygon_mode_fill = 2;

struct BlendState {
    std::uint8_t target : 3 = 0;
    std::uint8_t advanced_overlap : 2 = 0;
    std::uint8_t advanced_premultiplied_source : 1 = 1;
    std::uint8_t advanced_normalized_destination : 1 = 0;
    std::uint8_t unused : 1 = 0;
    std::uint8_t source_color = blend_one;
    std::uint8_t destination_color = blend_zero;
    std::uint8_t source_alpha = blend_one;
    std::uint8_t destination_alpha = blend_zero;
    std::uint8_t color_equation = blend_add;
    std::uint8_t alpha_equation = blend_add;
    std::uint8_t advanced_mode = 0;  // 0 is none

    bool operator==(const BlendState&) const = default;
};
static_assert(sizeof(BlendState) == 8);

struct ColorState {
    std::uint8_t blend_enables = 0;  // a bit for each colour target
    std::uint8_t logic_op = logic_op_copy;
    std::uint8_t alpha_test = compare_always;
    std::uint8_t unused = 0;

    bool blends(unsigned target) const { return (blend_enables >> target) & 1; }
    bool operator==(const ColorState&) const = default;
};
static_assert(sizeof(ColorState) == 4);

struct ChannelMaskState {
    std::uint32_t masks = ~0u;

    // Red in bit 0 to alpha in bit 3.
    unsigned of(unsigned target) const { return (masks >> (4 * target)) & 0xF; }
    bool operator==(const ChannelMaskState&) const = default;
};

struct PolygonState {
    std::uint8_t cull_face = 0;  // a set of faces
    std::uint8_t front_face = front_face_counter_clockwise;
    std::uint8_t polygon_mode = polygon_mode_fill;
    std::uint8_t offset_enables = 0;  // bit 0 points, bit 1 lines, bit 2 filled polygons

    bool operator==(const PolygonState&) const = default;
};
static_assert(sizeof(PolygonState) == 4);

struct DepthStencilState {
    std::uint64_t depth_test : 1 = 0;
    std::uint64_t depth_write : 1 = 1;
    std::uint64_t stencil_test : 1 = 0;
    std::uint64_t unused_low : 1 = 0;
    std::uint64_t depth_function : 4 = compare_less;
    std::uint64_t front_function : 4 = compare_always;
    std::uint64_t back_function : 4 = compare_always;
    std::uint64_t front_fail : 4 = stencil_keep;
    std::uint64_t front_depth_fail : 4 = stencil_keep;
    std::uint64_t front_pass : 4 = stencil_keep;
    std::uint64_t back_fail : 4 = stencil_keep;
    std::uint64_t back_depth_fail : 4 = stencil_keep;
    std::uint64_t back_pass : 4 = stencil_keep;
    std::uint64_t unused_high : 24 = 0;

    bool operator==(const DepthStencilState&) const = default;
};
static_assert(sizeof(DepthStencilState) == 8);

// In sixteenths of a pixel.
struct SampleLocation {
    std::uint8_t x : 4 = 8;
    std::uint8_t y : 4 = 8;

    bool operator==(const SampleLocation&) const = default;
};

struct MultisampleState {
    std::uint8_t enable = 1;
    std::uint8_t alpha_to_coverage = 0;
    std::uint8_t alpha_to_coverage_dither = 1;
    std::uint8_t coverage_to_color : 1 = 0;
    std::uint8_t sample_locations_enable : 1 = 0;
    std::uint8_t sample_locations_grid : 1 = 0;
    std::uint8_t coverage_modulation_mode : 2 = 0;
    std::uint8_t coverage_to_color_output : 3 = 0;
    std::uint8_t samples = 0;
    std::uint8_t raster_samples = 0;
    std::uint16_t unused = 0;
    std::array<SampleLocation, 16> locations{};

    bool operator==(const MultisampleState&) const = default;
};
static_assert(sizeof(MultisampleState) == 24);

struct VertexAttribState {
    std::uint32_t format : 8 = 0;  // 0: the attribute is not there
    std::uint32_t stream : 5 = 0;
    std::uint32_t unused : 1 = 0;
    std::uint32_t offset : 18 = 0;

    bool operator==(const VertexAttribState&) const = default;
};
static_assert(sizeof(VertexAttribState) == 4);

struct VertexStreamState {
    std::uint32_t stride = 0;
    std::uint32_t divisor = 0;

    bool operator==(const VertexStreamState&) const = default;
};

}  // namespace ks::gfx
