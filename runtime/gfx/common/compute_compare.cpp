/*
 * Saves what compute dispatches write, under names made from a hash of their inputs. Before a
 * dispatch its code, group counts and buffers are hashed, and the buffers it will write are queued
 * as ranges; the later flush reads their bytes, by then the results, and writes the files. A key
 * is captured once, until the allowance of captures is used up.
 */
#include "gfx/common/compute_compare.h"

#include "base/env.h"
#include "base/fnv.h"

namespace ks::gfx {
namespace {

constexpr std::int64_t default_captures = 600;
constexpr std::size_t max_queued = 512;

// Added to a buffer's index, to tell the ways in which buffers enter the key apart.
constexpr std::uint64_t uniform_tag = 1;
constexpr std::uint64_t storage_size_tag = 101;
constexpr std::uint64_t storage_contents_tag = 201;

struct Key {
    std::uint64_t value = fnv_offset_basis;

    void mix_word(std::uint64_t word) {
        value = (value ^ word) * 0x9E3779B97F4A7C15;
        value ^= value >> 29;
    }

    // Takes whole words of eight bytes, then the rest by FNV: 20 bytes make two words and a tail
    // of four bytes.
    void mix_bytes(ByteView bytes, std::uint64_t tag = 0) {
        value ^= tag;
        for (; bytes.size() >= sizeof value; bytes = bytes.subspan(sizeof value))
            mix_word(load<std::uint64_t>(bytes.data()));
        value = fnv1a(bytes, value);
    }
};

bool writes(const ComputeDispatch& dispatch, unsigned index) {
    return bits(dispatch.written_mask, index, 1);
}

}  // namespace

ComputeCompare::ComputeCompare()
    : folder_(env::non_empty("KS_COMPUTE_CMP")),
      captures_left_(env::integer("KS_COMPUTE_CMP_N").value_or(default_captures)),
      storage_by_size_(env::integer("KS_COMPUTE_CMP_MODE") == 1) {
    // A folder that cannot be made turns capturing off, as an unset variable does.
    if (folder_ && !make_folders(*folder_))
        folder_.reset();
}

std::uint64_t ComputeCompare::key_of(const ComputeDispatch& dispatch) const {
    Key key;
    key.mix_bytes(dispatch.code);
    key.mix_bytes(record_bytes(dispatch.groups));
    for (unsigned i = 0; i < dispatch.uniform_buffers.size(); ++i) {
        if (const BufferRange& buffer = dispatch.uniform_buffers[i]; !buffer.empty())
            key.mix_bytes(buffer.bytes(), i + uniform_tag);
    }
    for (unsigned i = 0; i < dispatch.storage_buffers.size(); ++i) {
        const BufferRange& buffer = dispatch.storage_buffers[i];
        if (buffer.empty())
            continue;
        // A written buffer counts by index and size alone, so what it held before the dispatch
        // does not change the file's name.
        if (storage_by_size_ || writes(dispatch, i))
            key.mix_word((i + storage_size_tag) ^ buffer.size);
        else
            key.mix_bytes(buffer.bytes(), i + storage_contents_tag);
    }
    return key.value;
}

void ComputeCompare::nvn_compute_compare(const ComputeDispatch& dispatch) {
    if (!folder_ || dispatch.code.empty() || captures_left_ <= 0)
        return;
    const std::uint64_t key = key_of(dispatch);
    if (!seen_.insert(key).second)
        return;
    // Counts dispatches, not files: one that writes three buffers uses up one capture.
    --captures_left_;
    for (unsigned i = 0; i < dispatch.storage_buffers.size(); ++i) {
        const BufferRange& buffer = dispatch.storage_buffers[i];
        if (writes(dispatch, i) && !buffer.empty() && queued_.size() < max_queued)
            queued_.push_back({key, buffer, i});
    }
}

// The queue fills only while folder_ is set, so an empty folder_ is never dereferenced in the
// loop. The exchange leaves the queue empty for the next dispatches.
void ComputeCompare::nvn_compute_compare_flush() {
    // A file that cannot be written shows as missing in the comparison.
    for (const auto& [key, range, index] : std::exchange(queued_, {}))
        (void)write_file(*folder_ / fmt::format("{:016x}_{}.bin", key, index), range.bytes());
}

}  // namespace ks::gfx
