/*
 * Serves a draw's vertex or index range from a buffer filled once, or tells the caller to stream
 * it. get() drives the work: it finds or creates the range's entry, compares write epochs at most
 * once per generation, and moves the entry between seen, kept and unwatched. begin_batch() and
 * written(0, 0) advance the generation, which makes watched entries due for another check;
 * frame_ended() advances the clock by which ranges become kept or are swept. Buffers leave through
 * release(), which hands them to the command stream.
 */
#include "gfx/vulkan/replay/draws/kept_vertex_buffers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t sweep_interval = 60;
constexpr VkBufferUsageFlags kept_usage =
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;

}  // namespace

KeptBufferSettings KeptBufferSettings::from_environment() {
    KeptBufferSettings settings;
    const std::int64_t mode = env::integer("KS_VK_VRC").value_or(1);
    settings.enabled = mode > 0;
    settings.cpu_fill = mode == 2;
    // At least 1, so a negative setting can't wrap to a huge unsigned size, and get() turns away
    // an empty range before write_epoch() subtracts one from its end.
    settings.smallest = std::uint64_t(std::max<std::int64_t>(
        env::integer("KS_VK_VRC_MIN").value_or(std::int64_t(settings.smallest)), 1));
    // Megabytes become bytes by the shift: 512 gives 536870912. Zero or a negative number gives 0,
    // with which every range is refused for size and streamed.
    settings.most =
        std::uint64_t(std::max<std::int64_t>(env::integer("KS_VK_VRC_MB").value_or(512), 0)) << 20;
    settings.indices = env::integer("KS_VK_VRC_IB").value_or(1) != 0;
    return settings;
}

KeptVertexBuffers::KeptVertexBuffers(const Device& device, Allocator& allocator,
                                     CommandStream& stream, StreamRing& ring, WriteEpochs& epochs,
                                     KeptBufferSettings settings)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      ring_(ring),
      epochs_(epochs),
      settings_(settings) {
    if (!settings_.enabled) {
        core::buffered_printf(
            "nvn_vk_vrc: vertex buffers kept on the GPU: OFF (KS_VK_VRC=0), every stream from "
            "the stream ring\n");
        return;
    }
    const std::uint32_t ring_type = allocator_.memory_type(ring_.buffer().allocation());
    const bool ring_local = (allocator_.properties().memoryTypes[ring_type].propertyFlags &
                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0;
    // The CPU-fill setting wins over the GPU-fill one. With neither set, the ring's memory
    // decides: if it isn't device local, copying into its type would gain no video memory, so the
    // GPU fills instead.
    filled_by_gpu_ = !settings_.cpu_fill && (settings_.gpu_fill || !ring_local);
    const char* where = settings_.cpu_fill
                            ? "in the stream ring's memory type, filled by the CPU (KS_VK_VRC=2, a "
                              "test)"
                        : filled_by_gpu_ ? "in video memory, filled by the GPU from the stream ring"
                                         : "in video memory the CPU can map (the stream ring's "
                                           "type), filled by the CPU";
    core::buffered_printf(
        "nvn_vk_vrc: vertex buffers kept on the GPU: ranges of %llu bytes or more, at most %llu "
        "MB, %s\n",
        static_cast<unsigned long long>(settings_.smallest),
        static_cast<unsigned long long>(settings_.most >> 20), where);
}

// The bytes go in now, into the stream ring's memory type; or a copy from the ring, recorded ahead
// of the slot's draws, fills video memory that the CPU need not see, where there is such.
Buffer KeptVertexBuffers::make(BufferRange range) {
    // The range's address is read directly as a host pointer, so the whole range must be readable
    // at this moment.
    const auto* bytes = reinterpret_cast<const std::byte*>(range.address);
    BufferPlacement placement{
        .create_call = "vkCreateBuffer(V.device, &bi, NULL, &e->buf)",
        .bind_call = "vkBindBufferMemory(V.device, e->buf, e->mem.mem, e->mem.off)"};
    if (!filled_by_gpu_) {
        placement.like_type = allocator_.memory_type(ring_.buffer().allocation());
        Buffer buffer = Buffer::create_placed(device_, allocator_, range.size, kept_usage,
                                              MemoryKind::kept_vertices, placement);
        std::memcpy(buffer.mapped(), bytes, range.size);
        return buffer;
    }
    placement.required = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    placement.avoided = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    Buffer buffer = Buffer::create_placed(device_, allocator_, range.size,
                                          kept_usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          MemoryKind::kept_vertices, placement);
    // The bytes pass through the ring first, since this buffer may have no CPU mapping. The copy
    // goes into the uploads command buffer, not among the draws that will read it.
    const RingSlice slice = ring_.put(std::span(bytes, range.size));
    const VkBufferCopy region{.srcOffset = slice.offset, .dstOffset = 0, .size = range.size};
    device_.calls().vkCmdCopyBuffer(stream_.uploads(), ring_.buffer().handle(), buffer.handle(), 1,
                                    &region);
    return buffer;
}

// Buffers still go through the command stream here, which must therefore outlive this object.
KeptVertexBuffers::~KeptVertexBuffers() {
    for (auto& [key, entry] : entries_)
        release(entry);
}

// The buffer goes once the GPU is done with what was recorded so far.
void KeptVertexBuffers::release(Entry& entry) {
    if (!entry.buffer)
        return;
    // The totals drop before the move, while the buffer's size can still be read. The entry's
    // state is left alone: callers must change it or erase the entry, because get() dereferences
    // the buffer of any entry marked kept.
    --counters_.kept;
    counters_.kept_bytes -= entry.buffer->size();
    // The callback does nothing when run. Its captured pointer is what keeps the buffer alive, and
    // sharing it lets the callback be copied.
    auto buffer = std::make_shared<Buffer>(std::move(*entry.buffer));
    entry.buffer.reset();
    stream_.retire([buffer] {}, entry.held_until);
}

void KeptVertexBuffers::hold(BufferRange range, std::uint64_t submissions) {
    const auto found = entries_.find({range.address, range.size});
    if (found == entries_.end() || !found->second.buffer)
        return;
    // With serial 10 submitted, 11 is being recorded, and a hold of 2 submissions gives 13. The
    // maximum keeps a shorter hold from cutting a longer one.
    found->second.held_until =
        std::max(found->second.held_until, stream_.submitted_serial() + 1 + submissions);
}

void KeptVertexBuffers::begin_batch() { ++generation_; }

void KeptVertexBuffers::frame_ended() {
    // Sweeping only every 60 frames means an unused entry goes 601 to 660 frames after its last
    // use, not at exactly 600.
    if (++frame_ % sweep_interval == 0)
        sweep();
}

void KeptVertexBuffers::written(std::uint64_t address, std::uint64_t size) {
    // Nothing is released here: a buffer whose range proves unchanged at the next check goes on
    // being used.
    if (address == 0 && size == 0) {
        ++generation_;
        return;
    }
    for (auto& [key, entry] : entries_) {
        // Both ranges are half open: a write at 0x1100 leaves a kept range of 0x100 bytes at
        // 0x1000 alone.
        if (!entry.buffer || key.address >= address + size || address >= key.address + key.size)
            continue;
        ++counters_.freed_written;
        release(entry);
        // Back to seen, so the range is streamed for the rest of this batch. The old epoch stays;
        // if the next check finds a newer one, the wait starts over.
        entry.state = State::seen;
        entry.first_seen = frame_;
    }
}

void KeptVertexBuffers::sweep() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        Entry& entry = it->second;
        if (frame_ - entry.last_use <= unused_frames) {
            ++it;
            continue;
        }
        // Entries without a buffer age out too. An unwatched range is thus forgotten, and asked
        // about afresh if it returns.
        if (entry.buffer)
            ++counters_.freed_unused;
        release(entry);
        it = entries_.erase(it);
    }
}

std::nullopt_t KeptVertexBuffers::stream(BufferRange range) {
    ++counters_.streamed;
    counters_.streamed_bytes += range.size;
    return std::nullopt;
}

// The newest epoch of the range's pages: each 4 MB region it touches is asked of the system once
// per generation, and the range alone where a region cannot be.
Epoch KeptVertexBuffers::write_epoch(BufferRange range) {
    // The last region is that of the last byte: 0x2000 bytes at 0x3FF000 end at 0x400FFF and touch
    // regions 0 and 1, while a range ending exactly at 0x400000 touches only region 0.
    constexpr unsigned region_bits = WriteEpochs::regions;
    bool answered = true;
    for (std::uint64_t region = range.address >> region_bits;
         region <= (range.address + range.size - 1) >> region_bits; ++region) {
        RegionAsked& asked = regions_[region];
        // A failure is remembered for good: the region isn't scanned again in later generations,
        // and ranges touching it take the page-by-page path.
        if (asked.failed) {
            answered = false;
        } else if (asked.generation != generation_) {
            asked.generation = generation_;
            ++counters_.regions_asked;
            asked.failed = !epochs_.scan(region << region_bits, 1ull << region_bits);
            answered &= !asked.failed;
        }
    }
    if (answered)
        return epochs_.recorded(range.address, range.size);
    ++counters_.checked_by_page;
    return epochs_.nvn_write_epoch(range.address, range.size);
}

std::optional<BufferDescriptor> KeptVertexBuffers::get(std::uint32_t binding, BufferRange range) {
    if (!settings_.enabled)
        return stream(range);
    if (range.size < settings_.smallest) {
        ++counters_.short_streams;
        counters_.short_bytes += range.size;
        return stream(range);
    }
    auto found = entries_.find({range.address, range.size});
    if (found == entries_.end()) {
        // With the table full, new ranges are streamed until a sweep makes room; those already in
        // it carry on as before.
        if (entries_.size() >= most_entries)
            return stream(range);
        found = entries_.emplace(Key{range.address, range.size}, Entry{}).first;
        found->second.first_seen = frame_;
        // The first sight only records an epoch to compare with. Marking the entry as checked
        // skips the comparison below, so this call streams the range.
        found->second.epoch = write_epoch(range);
        found->second.checked = generation_;
        ++counters_.checked;
        if (found->second.epoch == unwatched) {
            found->second.state = State::unwatched;
            ++counters_.unwatched;
        }
    }
    Entry& entry = found->second;
    entry.last_use = frame_;
    if (entry.state != State::unwatched && entry.checked != generation_) {
        entry.checked = generation_;
        ++counters_.checked;
        const Epoch now = write_epoch(range);
        if (now == unwatched) {
            release(entry);
            entry.state = State::unwatched;
            ++counters_.unwatched;
        } else if (now > entry.epoch) {
            // Any newer epoch restarts the wait, so a range rewritten every frame never gets a
            // buffer.
            ++counters_.found_written;
            if (entry.buffer)
                ++counters_.freed_written;
            release(entry);
            entry.state = State::seen;
            entry.first_seen = frame_;
            entry.epoch = now;
        } else if (entry.state == State::seen && frame_ > entry.first_seen + 1) {
            // Unchanged for two frames: worth a buffer of its own.
            if (counters_.kept_bytes + range.size > settings_.most) {
                // The state stays seen, so the range is tried again at its next check, when other
                // buffers may have gone.
                ++counters_.refused_for_size;
            } else {
                // A range first seen in frame 10 gets here in frame 12 at the earliest, as 11 > 11
                // fails. It is served from the new buffer in this same call.
                entry.buffer.emplace(make(range));
                if (counters_.made == 0)
                    core::buffered_printf(
                        "nvn_vk_vrc: the first vertex range kept on the GPU: %llu bytes, "
                        "unchanged for two frames\n",
                        static_cast<unsigned long long>(range.size));
                entry.state = State::kept;
                ++counters_.made;
                counters_.made_bytes += range.size;
                ++counters_.kept;
                counters_.kept_bytes += range.size;
            }
        }
    }
    if (entry.state == State::unwatched) {
        ++counters_.unwatched_streams;
        counters_.unwatched_bytes += range.size;
    }
    if (entry.state != State::kept)
        return stream(range);
    ++counters_.served;
    counters_.served_bytes += range.size;
    return BufferDescriptor{binding, entry.buffer->handle(), 0, range.size};
}

}  // namespace ks::gfx::vk
