/*
 * Keeps ranges of the game's memory in GL buffers, in at most 64 slots, and copies the written
 * ones back when the slots run short or the memory is wanted. `reserve` must come before the calls
 * of `hold`, and `mark_written` after them, as it does nothing for a range that is not held. Slots
 * from `used_` on are free but keep their buffer objects for later ranges.
 */
#include "gfx/gl/resources/read_back.h"

#include "gfx/common/render_thread.h"
#include "gfx/common/statistics.h"

namespace ks::gfx::gl {

void ReadBack::reserve(std::size_t count) {
    if (used_ + count > slots_.size())
        copy_back();
}

ReadBack::nvn_gl_readback_slot* ReadBack::find(BufferRange range) {
    const std::span held(slots_.data(), used_);
    const auto slot = std::ranges::find(held, range, &nvn_gl_readback_slot::range);
    return slot != held.end() ? &*slot : nullptr;
}

GLuint ReadBack::buffer_of(BufferRange range) {
    const nvn_gl_readback_slot* slot = find(range);
    return slot ? GLuint(slot->buffer) : 0;
}

GLuint ReadBack::hold(BufferRange range) {
    if (const GLuint buffer = buffer_of(range))
        return buffer;
    // There is no bounds check here, as `reserve` has made the room. With 60 slots used, a count
    // of 5 gives 65 > 64, so it copies back and filling starts again at slot 0.
    nvn_gl_readback_slot& slot = slots_[used_++];
    if (!slot.buffer)
        slot.buffer = make<Buffer>(glCreateBuffers);
    slot.range = range;
    slot.written = false;
    glNamedBufferData(slot.buffer, range.size, range.bytes().data(), GL_DYNAMIC_COPY);
    return slot.buffer;
}

void ReadBack::mark_written(BufferRange range) {
    if (nvn_gl_readback_slot* slot = find(range))
        slot->written = true;
}

bool ReadBack::overlaps(BufferRange range) const {
    return std::ranges::any_of(std::span(slots_).first(used_),
                               [&](const auto& slot) { return slot.range.overlaps(range); });
}

bool ReadBack::overlaps_another(BufferRange range) const {
    return std::ranges::any_of(std::span(slots_).first(used_), [&](const auto& slot) {
        return slot.range.overlaps(range) && slot.range != range;
    });
}

void ReadBack::copy_back() {
    const ScopedActivity activity("compute read-back (glGetNamedBufferSubData)");
    for (const auto& [range, buffer, written] : std::span(slots_).first(std::exchange(used_, 0))) {
        if (!written)
            continue;
        const ScopedTime time(TimeCategory::cflush);
        glGetNamedBufferSubData(buffer, 0, range.size, reinterpret_cast<void*>(range.address));
        nvn_stats_add(Counter::read_back_bytes, range.size);
        // The game's memory has just changed, so what was streamed from it earlier must not be
        // used again.
        stream_.advance_epoch();
    }
    compare_.nvn_compute_compare_flush();
}

}  // namespace ks::gfx::gl
