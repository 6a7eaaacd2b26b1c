// The two sections in which the game's shader compiler delivers a stage: the control section with
// its metadata, and the data section with the machine code and its constants.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "gfx/shader/stage.h"

namespace ks::gfx {

inline constexpr std::uint32_t control_section_magic = 0x98761234;
inline constexpr std::size_t control_section_size = 1888;  // at least

// A graphics stage's data section has a header, which the program header and the code follow.
inline constexpr std::uint32_t data_section_magic = 0x12345678;
inline constexpr std::size_t data_header_size = 48;

inline constexpr std::uint32_t max_shader_code_size = 4 << 20;

// The evaluation stage's state, as OpenGL enums.
struct TessellationState {
    std::uint32_t mode = 0;
    std::uint32_t spacing = 0;
    std::uint32_t winding = 0;
    std::uint32_t point_mode = 0;
};

struct ComputeSizes {
    std::array<std::uint32_t, 3> work_group{};
    std::uint32_t shared_memory = 0;
    std::uint32_t local_memory = 0;
};

// The words of the control section that place things in the data section.
struct DataLayout {
    std::array<std::uint32_t, 2> unknown_before{};
    std::uint32_t code_size = 0;
    std::uint32_t constants_size = 0;
    std::uint32_t constants_offset = 0;
    std::uint32_t total_size = 0;
    std::uint32_t compute_code_offset = 0;
    std::uint32_t unknown_after = 0;
};
static_assert(sizeof(DataLayout) == 32);

struct ControlSection {
    std::uint32_t text_offset = 0;  // of the assembly text, from the start of this section
    std::uint32_t text_length = 0;  // 0: there is machine code only
    std::uint32_t trailer_offset = 0;
    DataLayout layout;
    bool is_compute = false;
    TessellationState tessellation;
    ComputeSizes compute;
};

// Nothing when `section` is too short or lacks the magic number.
std::optional<ControlSection> parse_control_section(ByteView section);

struct MachineCode {
    nvn_shader_stage stage = nvn_shader_stage::vertex;
    ByteView code;       // for a graphics stage, from its program header on
    ByteView constants;  // constant buffer 1; may be empty
};

// The first word of a graphics stage's program header; nothing when `data` is no such section.
std::optional<std::uint32_t> program_header_word(ByteView data);

// Nothing when the sections name no stage, or the code or its constants do not lie inside `data`.
std::optional<MachineCode> locate_machine_code(const ControlSection& control, ByteView data);

}  // namespace ks::gfx
