/*
 * Turns a DAT file's two parallel tables, offsets and sizes, into stage descriptions handed to the
 * sink one by one. An entry that fails a check is passed over and the rest go on; only a bad file
 * header or table gives up the whole file. The descriptions point into the file's bytes, which
 * must outlive them.
 */
#include "gfx/vulkan/prepare/dat_container.h"

#include "gfx/model/shader_sections.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t least_file = 32;
constexpr std::size_t least_entry = 24;
constexpr std::size_t least_data = 64;

struct EntryHeader {
    std::uint32_t unknown[2];
    std::uint32_t control_size;
    std::uint32_t control_offset;
    std::uint32_t data_size;
    std::uint32_t data_offset;
};
static_assert(sizeof(EntryHeader) == least_entry);

// Both offsets count from the start of the entry, not of the file, so a section has to lie inside
// its own entry's slice.
std::optional<StageDesc> read_entry(ByteView entry, bool scaled) {
    const auto header = entry.read<EntryHeader>(0);
    if (!header || header->control_size < control_section_size || header->data_size < least_data)
        return std::nullopt;
    const auto control_bytes = entry.slice(header->control_offset, header->control_size);
    const auto data = entry.slice(header->data_offset, header->data_size);
    if (!control_bytes || !data)
        return std::nullopt;
    const auto control = parse_control_section(*control_bytes);
    if (!control)
        return std::nullopt;
    const auto code = locate_machine_code(*control, *data);
    if (!code)
        return std::nullopt;
    StageDesc desc = describe_stage(code->stage, code->code, code->constants, {.scaled = scaled});
    // These come from the control section, which describe_stage is not given.
    desc.compute = control->compute;
    if (code->stage == nvn_shader_stage::tess_evaluation)
        desc.tessellation = control->tessellation;
    return desc;
}

}  // namespace

std::optional<std::uint32_t> scan_dat(ByteView file, bool scaled,
                                      const std::function<void(const StageDesc&)>& sink) {
    if (file.size() < least_file || file.read<std::uint32_t>(0) != dat_magic)
        return std::nullopt;
    // The size check above covers these direct loads: the furthest, at 20, ends at byte 24 of at
    // least 32.
    const std::uint32_t count = load<std::uint32_t>(file.data() + 4);
    const auto offsets =
        file.read_array<std::uint32_t>(load<std::uint32_t>(file.data() + 8), count);
    const auto sizes = file.read_array<std::uint32_t>(load<std::uint32_t>(file.data() + 20), count);
    if (!offsets || !sizes)
        return std::nullopt;
    std::uint32_t usable = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entry = file.slice((*offsets)[i], (*sizes)[i]);
        if (!entry)
            continue;
        if (std::optional<StageDesc> desc = read_entry(*entry, scaled)) {
            // Entry 0 becomes 0xFFFFFFFF and entry 1 0xFFFFFFFE. Skipped entries use up their
            // number, so it still tells the place in the table.
            desc->program = ~i;
            ++usable;
            sink(*desc);
        }
    }
    return usable;
}

}  // namespace ks::gfx::vk
