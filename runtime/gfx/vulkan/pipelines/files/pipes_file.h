// pipes.bin: every pipeline a draw or a dispatch used on this PC, appended at its first use, so
// that the next start has the workers make them again before play. Records are never removed;
// reading drops duplicates, foreign records and keys no draw could have made.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "gfx/vulkan/pipelines/pipe_key.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t pipe_record_magic = 0x31455061;  // "aPE1"

enum class PipeKind : std::uint32_t { graphics = 0, compute = 1 };

struct PipeRecord {
    std::uint32_t magic = pipe_record_magic;
    PipeKind kind = PipeKind::graphics;
    std::uint64_t first = 0;   // variant hash of the vertex stage, or of the compute stage
    std::uint64_t second = 0;  // of the fragment stage; 0 without one and for compute
    PipeKey key{};             // its serial numbers zero; all zero for compute
};
static_assert(sizeof(PipeRecord) == 152 && offsetof(PipeRecord, key) == 24);

// The record of a pipeline; the key's run-specific serial numbers are cleared.
PipeRecord graphics_pipe_record(const PipeKey& key, std::uint64_t vertex, std::uint64_t fragment);
PipeRecord compute_pipe_record(std::uint64_t compute);

// Whether a vertex layout number can be made again in this run: 0 only with dynamic vertex
// input, else one of the layouts read from vlayouts.bin.
using LayoutKnown = std::function<bool(std::uint32_t layout)>;

// The records worth making again, sorted by their bytes, each once.
std::vector<PipeRecord> parse_pipes(ByteView file, const LayoutKnown& layout_known);

// Whether a key could have come from a draw: at most 8 colour targets, one of the four topology
// classes, zero serial numbers and a layout that can be made.
bool pipe_record_sound(const PipeRecord& record, const LayoutKnown& layout_known);

// Reads the file; a torn tail is cut from it, so that later appends stay whole records.
std::vector<PipeRecord> read_pipes(const Path& path, const LayoutKnown& layout_known);

bool append_pipe(const Path& path, const PipeRecord& record);

}  // namespace ks::gfx::vk
