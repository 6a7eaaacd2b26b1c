/*
 * Turns a Shader into the two byte blocks that hold a stage: a control section of fixed size with
 * sizes, offsets and stage settings, and a data section with the code followed by the constants.
 * The data section is built first, because the control section stores its final size and the place
 * where the constants landed. translator_input hands out the same shader as a struct instead,
 * without building sections.
 */
#include "sample/shader_asm/assembler.h"

namespace ks::shader_asm {
namespace {

constexpr std::uint32_t control_magic = 0x98761234;
constexpr std::size_t control_size = 2176;

// Byte offsets in the control section.
constexpr std::size_t code_size_at = 1784;
constexpr std::size_t constants_size_at = 1788;
constexpr std::size_t constants_offset_at = 1792;
constexpr std::size_t data_size_at = 1796;
constexpr std::size_t stage_at = 1812;
constexpr std::size_t tessellation_at = 1848;
constexpr std::size_t group_size_at = 1864;
constexpr std::size_t shared_bytes_at = 1876;
constexpr std::size_t local_bytes_at = 1880;

// A compute stage's data section has no such preamble: its code comes first.
constexpr std::uint32_t data_magic = 0x12345678;
constexpr std::size_t data_preamble_size = 48;
constexpr std::size_t data_alignment = 256;

// Pads the end of the whole section, not the length of the added bytes, so whatever is appended
// next starts on a multiple of 256.
void append_padded(Bytes& data, ByteView bytes) {
    append(data, bytes);
    data.resize(align_up(data.size(), data_alignment));
}

}  // namespace

gfx::mx_stage_input Shader::translator_input() const {
    return {.stage = stage,
            .code = code,
            .const_data = constants,
            .local_size_x = group_size[0],
            .local_size_y = group_size[1],
            .local_size_z = group_size[2],
            .smem_size = shared_bytes,
            .lmem_size = local_bytes,
            .tess_mode = tessellation.mode,
            .tess_spacing = tessellation.spacing,
            .tess_point_mode = tessellation.point_mode != 0,
            .tess_winding = tessellation.winding};
}

Sections write_sections(const Shader& shader) {
    const bool compute = shader.stage == gfx::nvn_shader_stage::compute;
    Bytes data;
    if (!compute) {
        append_record(data, data_magic);
        data.resize(data_preamble_size);
    }
    append_padded(data, shader.code);
    // Read between the two appends, when the size is the padded end of the code. With 100 bytes of
    // code, a graphics stage reaches 48 + 100 = 148, padded to 256, so its constants start at 256.
    // Without constants the offset is 0.
    const std::size_t constants_offset = shader.constants.empty() ? 0 : data.size();
    append_padded(data, shader.constants);

    Bytes control(control_size);
    store(&control[0], control_magic);
    // The sizes of code and constants are stored without padding, that of the data section with
    // it.
    store<std::uint32_t>(&control[code_size_at], shader.code.size());
    store<std::uint32_t>(&control[constants_size_at], shader.constants.size());
    store<std::uint32_t>(&control[constants_offset_at], constants_offset);
    store<std::uint32_t>(&control[data_size_at], data.size());
    store(&control[stage_at], shader.stage);
    store(&control[tessellation_at], shader.tessellation);
    if (compute) {
        store(&control[group_size_at], shader.group_size);
        store(&control[shared_bytes_at], shader.shared_bytes);
        store(&control[local_bytes_at], shader.local_bytes);
    }
    return {std::move(control), std::move(data)};
}

}  // namespace ks::shader_asm
