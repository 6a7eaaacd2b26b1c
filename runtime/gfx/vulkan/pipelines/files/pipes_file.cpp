/*
 * Turns pipelines into fixed-size records and a file of them back into a checked list. The two
 * builders make the record that append_pipe adds; read_pipes loads the file and hands its bytes to
 * parse_pipes, which sorts them, drops repeats and keeps what pipe_record_sound accepts.
 */
#include "gfx/vulkan/pipelines/files/pipes_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "gfx/vulkan/stages/files/record_file.h"

namespace ks::gfx::vk {
namespace {

bool all_zero(const PipeKey& key) {
    return std::ranges::all_of(record_bytes(key), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

PipeRecord graphics_pipe_record(const PipeKey& key, std::uint64_t vertex, std::uint64_t fragment) {
    PipeRecord record{.kind = PipeKind::graphics, .first = vertex, .second = fragment, .key = key};
    // The hashes in first and second stand for the stages instead; pipe_record_sound refuses a
    // graphics record with a serial number left in its key.
    record.key.vertex_stage = 0;
    record.key.fragment_stage = 0;
    return record;
}

PipeRecord compute_pipe_record(std::uint64_t compute) {
    PipeRecord record{.kind = PipeKind::compute, .first = compute};
    // A default key is not all zero (topology 2, samples 1, logic_op 3), and pipe_record_sound
    // would refuse a compute record holding one.
    std::memset(&record.key, 0, sizeof record.key);
    return record;
}

bool pipe_record_sound(const PipeRecord& record, const LayoutKnown& layout_known) {
    if (record.magic != pipe_record_magic)
        return false;
    if (record.kind == PipeKind::compute)
        return record.second == 0 && all_zero(record.key);
    if (record.kind != PipeKind::graphics)
        return false;
    const PipeKey& key = record.key;
    return key.vertex_stage == 0 && key.fragment_stage == 0 &&
           key.colour_targets <= PipeKey::most_targets &&
           std::to_underlying(key.topology) <= std::to_underlying(TopologyClass::patches) &&
           key.samples >= 1 && layout_known(key.vertex_layout_number());
}

std::vector<PipeRecord> parse_pipes(ByteView file, const LayoutKnown& layout_known) {
    const ByteView whole = whole_records(file, sizeof(PipeRecord));
    std::vector<std::array<std::uint8_t, sizeof(PipeRecord)>> raw(whole.size() /
                                                                  sizeof(PipeRecord));
    if (!whole.empty())
        std::memcpy(raw.data(), whole.data(), whole.size());
    // unique drops only equal neighbours, so the sort has to bring repeats together first.
    std::ranges::sort(raw);
    const auto [end, last] = std::ranges::unique(raw);
    raw.erase(end, last);

    std::vector<PipeRecord> records;
    for (const auto& bytes : raw) {
        const auto record = load<PipeRecord>(bytes.data());
        if (pipe_record_sound(record, layout_known))
            records.push_back(record);
    }
    return records;
}

std::vector<PipeRecord> read_pipes(const Path& path, const LayoutKnown& layout_known) {
    const Result<Bytes> file = read_file(path);
    if (!file)
        return {};
    // A file of 400 bytes holds two records of 152, so it is cut to 304; a record appended after
    // the torn 96 bytes would be read from the wrong offset. A failed cut is ignored and the bytes
    // already read are still parsed.
    if (file->size() % sizeof(PipeRecord) != 0) {
        std::error_code ignored;
        std::filesystem::resize_file(path, file->size() - file->size() % sizeof(PipeRecord),
                                     ignored);
    }
    return parse_pipes(*file, layout_known);
}

bool append_pipe(const Path& path, const PipeRecord& record) {
    return append_record_to(path, record_bytes(record));
}

}  // namespace ks::gfx::vk
