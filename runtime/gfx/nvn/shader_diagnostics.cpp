/*
 * Writes shader text and raw shader sections to files, and prints log lines that tell who set a
 * shader and where a slow call spent its time. Log lines read guest memory through peek, which
 * tests one value at a time and goes on after a failure. The section dump instead guesses how long
 * both sections are, tests the two ranges whole, and writes nothing if either fails.
 */
#include "gfx/nvn/shader_diagnostics.h"

#include "gfx/common/statistics.h"
#include "platform/virtual_memory.h"

namespace ks::nvn {
namespace {

using core::GuestAddress;

constexpr std::uint32_t megabyte = 1 << 20;

// The test covers the whole of T, so a value that lies partly in unreadable memory comes back as
// zero, not half read.
template <class T>
T peek(GuestAddress address) {
    return platform::is_readable(address, sizeof(T)) ? load<T>(core::guest_pointer(address)) : T{};
}

// The words are tested one by one, so a range that runs into unreadable memory still shows its
// readable part. Padding is two digits per byte: a 32-bit 0x1f prints as 0000001f.
template <class Word>
std::string hex_at(GuestAddress address, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += fmt::format("{}{:0{}x}", i ? " " : "", peek<Word>(address + i * sizeof(Word)),
                            2 * sizeof(Word));
    return text;
}

// The head of a .mxd file: five fields of four bytes, so there is no padding to leak into the
// record. The control section and then the data section follow it, with the two sizes given here,
// so a change of member order changes the file format.
struct DumpHeader {
    std::array<char, 4> magic = {'M', 'X', 'D', '1'};
    std::uint32_t serial;
    std::int32_t index;
    std::uint32_t control_size;
    std::uint32_t data_size;
};

// Neither section states its size, so these take the furthest end that is plausible.

std::uint32_t dumped_control_size(const gfx::ControlSection& control) {
    constexpr std::uint32_t fixed_part = 1824;
    constexpr std::uint32_t trailer_size = 1024;
    // Offset and length are each held below a megabyte, so their sum cannot wrap around 32 bits. A
    // part that fails its test counts as 0 and leaves the result to the others.
    const bool has_text = control.text_offset < megabyte && control.text_length != 0 &&
                          control.text_length < megabyte;
    const bool has_trailer = control.trailer_offset != 0 && control.trailer_offset < megabyte;
    // Text at offset 2000 with length 500 gives 2500; a trailer at offset 3000 raises that to
    // 4024.
    return std::max({fixed_part, has_text ? control.text_offset + control.text_length : 0,
                     has_trailer ? control.trailer_offset + trailer_size : 0});
}

std::uint32_t dumped_data_size(const gfx::DataLayout& layout) {
    constexpr std::uint32_t header_size = gfx::data_header_size;
    const bool has_constants =
        layout.constants_offset < megabyte && layout.constants_size < gfx::max_shader_code_size;
    // The code size does not include the header, while the constants' offset counts from the start
    // of the section: constants at 0x2000 with size 0x100 end at 0x2100.
    return std::max(
        {layout.code_size < gfx::max_shader_code_size ? layout.code_size + header_size : 0,
         has_constants ? layout.constants_offset + layout.constants_size : 0,
         layout.total_size < 8 * megabyte ? layout.total_size : 0});
}

}  // namespace

std::string words_at(GuestAddress address, int count) {
    return hex_at<std::uint32_t>(address, count);
}

void dump_text(const Path& folder, const GivenShader& shader, gfx::nvn_shader_stage stage,
               std::string_view text) {
    const std::string_view name = gfx::shader_stage_names[std::to_underlying(stage)];
    (void)write_text(folder / fmt::format("p{:05}_{}.txt", shader.serial, name), text);
}

void dump_sections(const Path& folder, const GivenShader& shader,
                   const gfx::ControlSection& control) {
    // A null data address gives a data size of 0, and the file then holds the control section
    // alone.
    const DumpHeader header{.serial = shader.serial,
                            .index = shader.index,
                            .control_size = dumped_control_size(control),
                            .data_size = shader.data != 0 ? dumped_data_size(control.layout) : 0};
    // Has to come before the copies below, because the sizes rest on fields the game supplied and
    // may reach past mapped memory.
    if (!platform::is_readable(shader.control, header.control_size) ||
        (header.data_size != 0 && !platform::is_readable(shader.data, header.data_size)))
        return;
    Bytes file;
    append_record(file, header);
    append(file, shader.control_section().first(header.control_size));
    append(file, shader.data_section().first(header.data_size));
    (void)write_file(folder / fmt::format("s{:05}_{}.mxd", shader.serial, shader.index), file);
}

void print_shader_source(const Ctx& c, const GivenShader& shader) {
    struct FrameRecord {
        GuestAddress previous, return_address;
    };
    // Follows the guest's chain of frame records, in which the first word points to the caller's
    // record. An unreadable record comes back as zeros, so a broken chain prints zeros and needs
    // no test here.
    const auto first = peek<FrameRecord>(c.x[core::frame_pointer]);
    const auto second = peek<FrameRecord>(first.previous);
    const auto third = peek<FrameRecord>(second.previous);
    core::buffered_printf(
        "shader-src: frame %lld program #%d stage %d of %d: control %llx data %llx (third pointer "
        "%llx) | called from %llx <- %llx <- %llx <- %llx | 64K base: %s | before control: %s | "
        "data: %s\n",
        gfx::nvn_frame_number(), shader.serial, shader.index, shader.count, shader.control,
        shader.data, shader.extension, c.x[core::link_register], first.return_address,
        second.return_address, third.return_address,
        words_at(align_down(shader.control, 64 << 10), 8),
        hex_at<std::uint64_t>(shader.control - 4 * sizeof(std::uint64_t), 4),
        words_at(shader.data, 4));
}

void report_slow_set_shaders(const Ctx& c, GuestAddress program, platform::Nanoseconds total,
                             const gfx::SetShadersTiming& timing) {
    // The first calls are all reported, later ones only when they are very slow.
    constexpr int all_reported = 400;
    constexpr int any_reported = 4000;
    constexpr auto very_slow = std::chrono::milliseconds(20);
    static std::atomic<std::int64_t> slow_calls;
    // The counter also rises for calls that are not printed. Call 401 is skipped at 5 ms but
    // printed at 25 ms, and from call 4001 on nothing is printed.
    if (++slow_calls > (total > very_slow ? any_reported : all_reported))
        return;

    // The figures in brackets are parts of the figure before them, so the rest subtracts just the
    // three outer ones.
    const auto ms = gfx::in_milliseconds;
    core::buffered_printf(
        "nvn_setsh: frame %lld, program object %llx (called from %llx): %.1f ms | barrier %.1f | "
        "container %.1f (search %.1f, copy or walk %.1f) | program_set %.1f (hash + job copy %.1f, "
        "lock %.1f, HELD %.1f) | rest %.1f\n",
        gfx::nvn_frame_number(), program, c.x[core::link_register], ms(total), ms(timing.barrier),
        ms(timing.container), ms(timing.container_search), ms(timing.container_copy),
        ms(timing.program_set), ms(timing.hash_and_copy), ms(timing.lock), ms(timing.lock_held),
        ms(total - timing.barrier - timing.container - timing.program_set));
}

}  // namespace ks::nvn
