// Vertex and index ranges kept in GPU buffers of their own: a range that a draw reads again and
// again, and that the game does not rewrite, is copied once and bound from its buffer, in place of
// a copy into the stream ring at every batch. A range becomes kept once it is seen unchanged two
// frames apart, and its buffer goes after 600 frames unused. Whether the game wrote a range is
// asked of the guest-memory write watch once per batch: the system is asked once about each 4 MB
// region that kept ranges lie in, and page by page only where it cannot answer for a region; a
// range that it does not watch is always streamed.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "gfx/common/textures/write_epochs.h"
#include "gfx/model/commands.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/replay/bindings/binding_list.h"

namespace ks::gfx::vk {

struct KeptBufferSettings {
    bool enabled = true;  // KS_VK_VRC: 0 streams every range
    // KS_VK_VRC=2, a test: the CPU fills them in the stream ring's memory type wherever it lies.
    bool cpu_fill = false;
    // A test's: the GPU fills them from the stream ring wherever its memory lies.
    bool gpu_fill = false;
    std::uint64_t smallest = 4096;      // KS_VK_VRC_MIN: bytes
    std::uint64_t most = 512ull << 20;  // KS_VK_VRC_MB: bytes kept in all
    bool indices = true;                // KS_VK_VRC_IB: index ranges too

    static KeptBufferSettings from_environment();
};

struct KeptBufferCounters {
    std::uint64_t served = 0, served_bytes = 0;                // bound from a kept buffer
    std::uint64_t streamed = 0, streamed_bytes = 0;            // the caller streams them; of them:
    std::uint64_t short_streams = 0, short_bytes = 0;          // below the smallest size kept
    std::uint64_t unwatched_streams = 0, unwatched_bytes = 0;  // ranges the watch cannot answer for
    std::uint64_t checked = 0, found_written = 0;  // ranges checked against the write watch
    // The 4 MB regions asked of the system, once per batch each, and the ranges asked page by page
    // where a region could not be.
    std::uint64_t regions_asked = 0, checked_by_page = 0;
    std::uint64_t made = 0, made_bytes = 0;
    std::uint64_t freed_written = 0, freed_unused = 0;
    std::uint64_t unwatched = 0, refused_for_size = 0;  // ranges refused, buffers not made
    std::uint64_t kept = 0, kept_bytes = 0;             // as they are now
};

class KeptVertexBuffers {
public:
    // Unused for this many frames, a buffer goes.
    static constexpr std::uint64_t unused_frames = 600;
    static constexpr std::size_t most_entries = 12288;

    // The CPU fills the buffers where the stream ring's memory is video memory it can map;
    // elsewhere they lie in video memory and a copy from the ring fills each.
    KeptVertexBuffers(const Device& device, Allocator& allocator, CommandStream& stream,
                      StreamRing& ring, WriteEpochs& epochs, KeptBufferSettings settings);
    ~KeptVertexBuffers();

    KeptVertexBuffers(const KeptVertexBuffers&) = delete;
    KeptVertexBuffers& operator=(const KeptVertexBuffers&) = delete;

    // The kept buffer that holds the range, or nothing: the caller streams it.
    std::optional<BufferDescriptor> get(std::uint32_t binding, BufferRange range);

    // The range's kept buffer, if it has one, outlives `submissions` more submissions after the
    // one being recorded, whenever it goes: for work recorded later than the draw that bound it.
    void hold(BufferRange range, std::uint64_t submissions);

    // Each range is checked against the write watch again, once, after this.
    void begin_batch();
    // Ranges age, and are kept, by frames: a frame of many batches counts once.
    void frame_ended();
    // The renderer itself wrote guest memory (compute results landed): the kept buffers that
    // overlap the range are stale now, though the write watch tells only at the next batch.
    // (0, 0): anything may have changed, and every range is asked of the write watch again.
    void written(std::uint64_t address, std::uint64_t size);

    const KeptBufferSettings& settings() const { return settings_; }
    bool filled_by_gpu() const { return filled_by_gpu_; }
    const KeptBufferCounters& counters() const { return counters_; }

private:
    enum class State : std::uint8_t { seen, kept, unwatched };
    struct Key {
        std::uint64_t address, size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::size_t(((key.size * 0x9E3779B1u) ^ (key.address >> 4)) * 0x9E3779B1u);
        }
    };
    struct Entry {
        State state = State::seen;
        std::uint64_t first_seen = 0;  // the frame it was first seen unchanged in
        std::uint64_t last_use = 0;    // frame
        std::uint64_t checked = 0;     // the generation of the last check against the write watch
        Epoch epoch = 0;               // of the bytes it holds or was seen with
        std::uint64_t held_until = 0;  // the serial its buffer outlives
        std::optional<Buffer> buffer;
    };

    std::nullopt_t stream(BufferRange range);
    Epoch write_epoch(BufferRange range);
    void release(Entry& entry);
    void sweep();
    Buffer make(BufferRange range);

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    StreamRing& ring_;
    WriteEpochs& epochs_;
    const KeptBufferSettings settings_;
    bool filled_by_gpu_ = false;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::uint64_t frame_ = 1;
    // Counts up at every batch and whenever anything may have changed: a range, or a region, asked
    // in this generation is not asked again.
    std::uint64_t generation_ = 1;
    struct RegionAsked {
        std::uint64_t generation = 0;
        bool failed = false;  // the system cannot answer for all of it
    };
    std::unordered_map<std::uint64_t, RegionAsked> regions_;
    KeptBufferCounters counters_;
};

}  // namespace ks::gfx::vk
