/*
 * Appends bytes to one 96 MB GL buffer and answers where they went. A hash table of 8192 slots
 * remembers which ranges of the game's memory were streamed in the current epoch. `renew` starts
 * the buffer over and advances the epoch, which makes all remembered places stale at once without
 * touching the slots.
 */
#include "gfx/gl/resources/stream_buffer.h"

#include "gfx/common/limited_log.h"
#include "gfx/common/render_thread.h"
#include "gfx/common/statistics.h"

namespace ks::gfx::gl {
namespace {

constexpr std::uint64_t capacity = 96 << 20;
constexpr std::uint64_t max_range = 24 << 20;
constexpr std::uint64_t alignment = 256;

constexpr unsigned slot_bits = 13;
constexpr unsigned max_probes = 8;

std::uint32_t home_slot(BufferRange range) {
    constexpr std::uint32_t golden = 0x9E3779B1;
    return std::uint32_t((range.size * golden) ^ (range.address >> 4)) * golden >> (32 - slot_bits);
}

}  // namespace

StreamBuffer::StreamBuffer() : slots_(1 << slot_bits) {
    // This raises the epoch to 1, so the empty slots, which carry epoch 0, do not pass for
    // current.
    renew();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
}

void StreamBuffer::renew() {
    const ScopedActivity activity("buffer streaming: new 96 MB store (glBufferData)");
    glNamedBufferData(buffer_, capacity, nullptr, GL_STREAM_DRAW);
    used_ = 0;
    ++stores_;
    advance_epoch();
}

StreamedRange StreamBuffer::nvn_gl_stream(ByteView bytes) {
    if (used_ + bytes.size() > capacity)
        renew();
    const ScopedActivity activity("buffer streaming (glBufferSubData)");
    const ScopedTime time(TimeCategory::arena);
    const StreamedRange range{GLintptr(used_), std::ssize(bytes), epoch_};
    glNamedBufferSubData(buffer_, range.offset, range.size, bytes.data());
    // The next range starts at a multiple of 256: 300 bytes at offset 0 move it to 512.
    used_ += align_up(bytes.size(), alignment);
    nvn_stats_add(Counter::streamed_bytes, range.size);
    return range;
}

StreamedRange StreamBuffer::nvn_gl_stream_cached(BufferRange range) {
    if (range.size > max_range) {
        static LimitedLog log(10);
        log.print("nvn_gl: buffer range of %llu bytes clamped to %llu\n", range.size, max_range);
        range.size = max_range;
    }
    const std::uint32_t home = home_slot(range);
    Slot* chosen = &slots_[home];
    for (unsigned probe = 0; probe < max_probes; ++probe) {
        Slot& slot = slots_[(home + probe) % slots_.size()];
        // A stale slot ends the search and is filled. If all eight probed slots hold other current
        // ranges, the home slot is overwritten, and its old range is streamed again when next
        // asked for.
        if (!is_current(slot.streamed)) {
            chosen = &slot;
            break;
        }
        if (slot.source == range)
            return slot.streamed;
    }
    *chosen = {range, nvn_gl_stream(range.bytes())};
    return chosen->streamed;
}

}  // namespace ks::gfx::gl
