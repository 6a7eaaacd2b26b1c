/*
 * Packs stage sections into two binary layouts, each built in one growing buffer. Room is reserved
 * piece by piece and known by its offset, which is then written into the record that refers to it.
 * write_bnsh nests variations, programs and stages, while write_dat keeps a flat list with tables
 * of offsets and sizes. Offsets are kept rather than pointers because growing the buffer can move
 * it.
 */
#include "sample/shader_container/container_writer.h"

#include <cstring>
#include <utility>

namespace ks::shader_container {
namespace {

constexpr std::size_t header_size = 96;
constexpr std::size_t grsc_size = 40;
constexpr std::size_t variation_size = 64;
constexpr std::size_t program_size = 112;
constexpr std::size_t stage_size = 64;
constexpr std::size_t section_alignment = 256;
constexpr std::uint32_t dat_magic = 0x00544144;
constexpr std::size_t dat_header_size = 32;
constexpr std::size_t dat_entry_header = 24;

// Room at the end of `out`, its offset returned.
std::size_t reserve(Bytes& out, std::size_t size, std::size_t alignment = 8) {
    // The padding goes before the new room, so the returned offset is aligned but the buffer's end
    // need not be.
    out.resize(align_up(out.size(), alignment));
    const std::size_t at = out.size();
    out.resize(at + size);
    return at;
}

std::size_t place(Bytes& out, ByteView bytes) {
    const std::size_t at = reserve(out, bytes.size(), section_alignment);
    std::memcpy(out.data() + at, bytes.data(), bytes.size());
    return at;
}

}  // namespace

Bytes write_bnsh(std::string_view name, const std::vector<Variation>& variations,
                 CodeLayout layout) {
    Bytes out(header_size);
    std::memcpy(out.data(), "BNSH", 4);
    store<std::uint16_t>(&out[12], 0xFEFF);
    store<std::uint16_t>(&out[22], header_size);

    const std::size_t grsc = reserve(out, grsc_size);
    std::memcpy(&out[grsc], "grsc", 4);
    store<std::uint32_t>(&out[grsc + 28], variations.size());
    // Reserved for all variations before any program, so that record v stays at array + v * 64.
    // Header and grsc end at 96 + 40 = 136, a multiple of 8, so the array starts there.
    const std::size_t array = reserve(out, variations.size() * variation_size);
    store<std::uint64_t>(&out[grsc + 32], array);

    // The stage records whose data sections go into the code block, and their sections.
    std::vector<std::pair<std::size_t, ByteView>> later;
    for (std::size_t v = 0; v < variations.size(); ++v)
        for (std::size_t slot = 0; slot < 3; ++slot) {
            const Program& program = variations[v].programs[slot];
            if (program.empty())
                continue;
            const std::size_t record = reserve(out, program_size);
            store<std::uint64_t>(&out[array + v * variation_size + slot * 8], record);
            // The stage offsets take bytes 8 to 55 of the record, which is room for six; stages
            // after the sixth aren't written.
            for (std::size_t s = 0; s < program.size() && s < 6; ++s) {
                const std::size_t stage = reserve(out, stage_size);
                store<std::uint64_t>(&out[record + 8 + s * 8], stage);
                const std::size_t control = place(out, program[s].control);
                store<std::uint64_t>(&out[stage + 8], control);
                if (layout == CodeLayout::code_block) {
                    // The view refers to the caller's variations, not to out, so it stays valid
                    // while out grows.
                    later.emplace_back(stage, program[s].data);
                    continue;
                }
                const std::size_t data = place(out, program[s].data);
                store<std::uint64_t>(&out[stage + 16], data);
            }
        }

    const std::size_t name_at = reserve(out, name.size() + 1);
    std::memcpy(&out[name_at], name.data(), name.size());
    store<std::uint32_t>(&out[16], name_at);
    // With no delayed sections there is no page padding. Otherwise the first one lands exactly on
    // the page, since 4096 is a multiple of the 256 that place() aligns to.
    if (!later.empty())
        out.resize(align_up(out.size(), code_block_alignment));
    for (const auto& [stage, section] : later) {
        const std::size_t data = place(out, section);
        store<std::uint64_t>(&out[stage + 16], data);
    }
    out.resize(align_up(out.size(), 8));
    // Written last, when nothing more can change the size.
    store<std::uint32_t>(&out[28], out.size());
    return out;
}

Bytes write_dat(const std::vector<shader_asm::Sections>& entries) {
    Bytes out(dat_header_size);
    store(&out[0], dat_magic);
    store<std::uint32_t>(&out[4], entries.size());
    // Both tables have one word more than there are entries, which the loop doesn't fill. For two
    // entries the offsets take 12 bytes from 32, and the sizes start at 48.
    const std::size_t offsets = reserve(out, entries.size() * 4 + 4);
    const std::size_t sizes = reserve(out, entries.size() * 4 + 4);
    store<std::uint32_t>(&out[8], offsets);
    store<std::uint32_t>(&out[20], sizes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const shader_asm::Sections& entry = entries[i];
        const std::size_t control_at = dat_entry_header;
        // Counted from the start of the entry, which is itself on a multiple of 256, so the data
        // is aligned in the file too. A control section of 2176 bytes ends at 2200 and puts the
        // data at 2304.
        const std::size_t data_at = align_up(control_at + entry.control.size(), section_alignment);
        const std::size_t size = data_at + entry.data.size();
        const std::size_t at = reserve(out, size, section_alignment);
        store<std::uint32_t>(&out[at + 8], entry.control.size());
        store<std::uint32_t>(&out[at + 12], control_at);
        store<std::uint32_t>(&out[at + 16], entry.data.size());
        store<std::uint32_t>(&out[at + 20], data_at);
        std::memcpy(&out[at + control_at], entry.control.data(), entry.control.size());
        std::memcpy(&out[at + data_at], entry.data.data(), entry.data.size());
        store<std::uint32_t>(&out[offsets + i * 4], at);
        store<std::uint32_t>(&out[sizes + i * 4], size);
    }
    return out;
}

}  // namespace ks::shader_container
