// What the renderer's shader preparation knows of this game's own shaders and data: programs it
// treats apart, the pass states it warms the driver's cache with, and the names in its data that
// tell its shader containers apart. Data only; the renderer's code reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ks::orrin::render {

// The classifier's FNV-1a over a fragment stage's code starts one below the usual offset basis;
// the hashes below were taken with that start.
inline constexpr std::uint64_t known_shader_basis = 0xCBF29CE484222324;

// The four tone-map programs, which also apply the film grain.
inline constexpr std::array<std::uint64_t, 4> tone_map_programs = {
    0xE3B5D8050915B977, 0xE84083DDDB26435C, 0x44931DBDA608639D, 0x48C1D6BE354413C1};

// The two bloom down-sampling programs.
inline constexpr std::array<std::uint64_t, 2> bloom_downsample_programs = {0x1A41284BACD70A1C,
                                                                           0xA6FBE1D9CB8D40E5};

// A vertex stage that reads attribute 2 is also prepared for this key (its first word is the
// integer-attribute mask: attribute 2 read as integers), as the game draws it both ways.
inline constexpr std::array<std::uint32_t, 4> attribute2_variant_key = {4, 0, 0, 0};

// The main archive in the game's data, whose size and time make the container store's
// fingerprint, and the word in a container's name that marks a layout archive's shaders. Neither
// is known from outside the game's data; empty, they give no fingerprint and no such containers.
inline constexpr std::string_view main_archive_name = "";
inline constexpr std::string_view layout_archive_marker = "";

// The pass states that the warm-up compiles the cached fragment stages for, most used first.
// Bytes of a row: byte 0 is the colour target count, byte 1 the blend enable bits, the word at 2
// and the 16-bit value at 6 the first target's blend functions and equations, the word at 8 the
// colour write masks.
struct WarmPassRow {
    std::array<std::uint8_t, 12> bytes;
};

inline constexpr std::array<WarmPassRow, 5> warm_pass_rows = {{
    {{0x01, 0x00, 0x02, 0x01, 0x02, 0x01, 0x01, 0x01, 0x0f, 0x00, 0x00, 0x00}},
    {{0x00, 0x00, 0x02, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
    {{0x01, 0x01, 0x05, 0x06, 0x02, 0x02, 0x01, 0x05, 0x0f, 0x00, 0x00, 0x00}},
    {{0x01, 0x00, 0x02, 0x01, 0x02, 0x01, 0x01, 0x01, 0x07, 0x00, 0x00, 0x00}},
    {{0x01, 0x01, 0x05, 0x02, 0x02, 0x02, 0x01, 0x05, 0x0f, 0x00, 0x00, 0x00}},
}};

}  // namespace ks::orrin::render
