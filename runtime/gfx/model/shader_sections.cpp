/*
 * Turns the two sections of a stage into usable pieces. parse_control_section copies the metadata
 * out of the control section, and locate_machine_code uses that copy to cut the code and the
 * constants out of the data section. A compute stage is placed by the metadata alone; a graphics
 * stage also needs its data section's program header, which names the stage. The code and
 * constants found are views, good only as long as the memory behind `data`.
 */
#include "gfx/model/shader_sections.h"

namespace ks::gfx {
namespace {

namespace control_offset {
// Byte offsets from the start of the section. The read that reaches furthest, ComputeSizes, takes
// 20 bytes from 1864 and ends at 1884, inside the 1888 bytes that parse_control_section demands.
constexpr std::size_t text_offset = 20;
constexpr std::size_t text_length = 24;
constexpr std::size_t trailer_offset = 32;
constexpr std::size_t layout = 1776;
constexpr std::size_t stage = 1812;
constexpr std::size_t tessellation = 1848;
constexpr std::size_t compute = 1864;
}  // namespace control_offset

// A larger value of the compute code's offset is not an offset.
constexpr std::uint32_t compute_code_offset_limit = 1 << 20;

std::optional<nvn_shader_stage> stage_of_header(std::uint32_t word) {
    using enum nvn_shader_stage;
    // The header counts from 1 and in another order than nvn_shader_stage, so a table translates:
    // type 2 gives tess_control, type 5 fragment, while 0 and 6 give nothing.
    constexpr std::array stages = {vertex, tess_control, tess_evaluation, geometry, fragment};
    const std::uint32_t type = bits(word, 10, 4);
    if (type < 1 || type > stages.size())
        return std::nullopt;
    return stages[type - 1];
}

// Where a stage lies in its data section. It has no constants when their offset is 0.
struct Placement {
    nvn_shader_stage stage;
    std::uint64_t code;
    std::uint64_t constants;
};

// With the code at 256, a constants offset of 64 becomes 320, while 4096 stays as it is. An offset
// of 0 becomes 256, the code's own place, and that is taken to mean no constants.
Placement place_compute(const DataLayout& layout) {
    const std::uint64_t code =
        layout.compute_code_offset < compute_code_offset_limit ? layout.compute_code_offset : 0;
    // An offset that points before the code counts from the code.
    const std::uint64_t constants =
        layout.constants_offset + (layout.constants_offset < code ? code : 0);
    return {nvn_shader_stage::compute, code, constants != code ? constants : 0};
}

std::optional<Placement> place_graphics(const DataLayout& layout, ByteView data) {
    const auto header = program_header_word(data);
    const auto stage = header ? stage_of_header(*header) : std::nullopt;
    if (!stage)
        return std::nullopt;
    // The code starts at the program header, right behind the 48 bytes of section header. A
    // constants offset below 48 would point into that header and counts as none.
    return Placement{*stage, data_header_size,
                     layout.constants_offset >= data_header_size ? layout.constants_offset : 0};
}

}  // namespace

std::optional<ControlSection> parse_control_section(ByteView section) {
    if (section.size() < control_section_size ||
        section.read<std::uint32_t>(0) != control_section_magic)
        return std::nullopt;
    const std::uint8_t* start = section.data();
    return ControlSection{
        .text_offset = load<std::uint32_t>(start + control_offset::text_offset),
        .text_length = load<std::uint32_t>(start + control_offset::text_length),
        .trailer_offset = load<std::uint32_t>(start + control_offset::trailer_offset),
        .layout = load<DataLayout>(start + control_offset::layout),
        .is_compute =
            load<nvn_shader_stage>(start + control_offset::stage) == nvn_shader_stage::compute,
        .tessellation = load<TessellationState>(start + control_offset::tessellation),
        .compute = load<ComputeSizes>(start + control_offset::compute),
    };
}

std::optional<std::uint32_t> program_header_word(ByteView data) {
    const auto word = data.read<std::uint32_t>(data_header_size);
    if (!word || data.read<std::uint32_t>(0) != data_section_magic)
        return std::nullopt;
    return *word;
}

std::optional<MachineCode> locate_machine_code(const ControlSection& control, ByteView data) {
    const DataLayout& layout = control.layout;
    const auto place = control.is_compute ? place_compute(layout) : place_graphics(layout, data);
    if (!place || layout.code_size == 0 || layout.code_size > max_shader_code_size)
        return std::nullopt;

    // Missing constants become an empty view, which passes the check below. Constants that are
    // announced but do not fit in `data` make the whole stage fail.
    const bool has_constants = place->constants != 0 && layout.constants_size != 0;
    const auto code = data.slice(place->code, layout.code_size);
    const auto constants =
        has_constants ? data.slice(place->constants, layout.constants_size) : ByteView();
    if (!code || !constants)
        return std::nullopt;
    return MachineCode{place->stage, *code, *constants};
}

}  // namespace ks::gfx
