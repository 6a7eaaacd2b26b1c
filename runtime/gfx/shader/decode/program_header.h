// The 80 bytes in front of a graphics stage's instructions.
#pragma once

#include <array>
#include <cstdint>

namespace ks::gfx::shader {

inline constexpr unsigned attribute_count = 32;
inline constexpr unsigned colour_output_count = 8;

enum class Interpolation : std::uint8_t { unset, flat, perspective, screen_linear };

struct ProgramHeader {
    std::uint32_t unused_0 : 10;
    std::uint32_t type : 4;  // 1 vertex, 2 control, 3 evaluation, 4 geometry, 5 fragment
    std::uint32_t unused_1 : 18;
    std::uint32_t local_bytes_low : 24;
    std::uint32_t unused_7 : 8;
    std::uint32_t local_bytes_high : 24;
    std::uint32_t patch_vertices : 8;  // that a tessellation control stage outputs
    std::array<std::uint8_t, 12> unused_12;

    // The rest is as a fragment stage has it.
    std::array<std::uint8_t, attribute_count> input_modes;  // an Interpolation per component
    std::array<std::uint8_t, 16> unused_56;
    std::uint32_t colour_components;  // four bits an output
    std::uint32_t writes_sample_mask : 1;
    std::uint32_t writes_depth : 1;
    std::uint32_t unused_76 : 30;

    // GLSL has one mode for the whole attribute: that of the last component which has any.
    Interpolation interpolation(unsigned attribute) const {
        unsigned modes = input_modes[attribute];
        while (modes > 3)
            modes >>= 2;
        return static_cast<Interpolation>(modes);
    }

    unsigned components_of(unsigned output) const { return colour_components >> 4 * output & 15; }
};
static_assert(sizeof(ProgramHeader) == 80);

}  // namespace ks::gfx::shader
