// The byte-addressed space through which stages pass values, four bytes a component.
#pragma once

#include "gfx/shader/decode/program_header.h"

namespace ks::gfx::shader::attribute {

// Consecutive components.
struct Range {
    unsigned start;
    unsigned components;

    // An address below start wraps to a huge number, so one comparison covers both ends: for
    // position at 0x070, address 0x06c gives 0xfffffffc and fails, while 0x07c gives 12, less than
    // 16, and passes.
    constexpr bool holds(unsigned address) const { return address - start < 4 * components; }
    constexpr unsigned index_of(unsigned address) const { return (address - start) / 4; }
};

inline constexpr unsigned primitive_id = 0x060;
inline constexpr unsigned layer = 0x064;
inline constexpr unsigned viewport_index = 0x068;
inline constexpr unsigned point_size = 0x06c;
inline constexpr Range position{0x070, 4};
inline constexpr Range generic{0x080, 4 * attribute_count};
inline constexpr Range legacy_colours{0x280, 16};
inline constexpr Range clip_distances{0x2c0, 8};
inline constexpr Range point_coordinate{0x2e0, 2};
inline constexpr unsigned legacy_fog = 0x2e8;
inline constexpr Range tess_coordinate{0x2f0, 2};
inline constexpr unsigned instance_id = 0x2f8;
inline constexpr unsigned vertex_id = 0x2fc;
inline constexpr Range legacy_texture_coordinates{0x300, 40};
inline constexpr unsigned front_facing = 0x3fc;
inline constexpr unsigned base_instance = 0x400;
inline constexpr unsigned base_vertex = 0x404;
inline constexpr unsigned draw_id = 0x408;

// A patch has a space of its own.
inline constexpr Range outer_levels{0x00, 4};
inline constexpr Range inner_levels{0x10, 2};
// An address, not an attribute number: it follows the two inner levels, at 0x10 + 2 * 4.
inline constexpr unsigned first_generic_of_patch = 0x18;

// Needs an address inside generic, since a lower one wraps. For 0x094, index_of gives 5, so the
// attribute is 1, and component() gives 1 as well.
constexpr unsigned generic_number(unsigned address) { return generic.index_of(address) / 4; }

// Relies on vectors starting at multiples of 16 bytes, as position and generic do.
constexpr unsigned component(unsigned address) { return address / 4 % 4; }

}  // namespace ks::gfx::shader::attribute
