// The storage buffers that compute programs write. Their contents stay on the GPU, where later
// dispatches find them, until something else needs them in the game's memory.
#pragma once

#include <array>

#include "gfx/common/compute_compare.h"
#include "gfx/gl/resources/stream_buffer.h"

namespace ks::gfx::gl {

class ReadBack {
public:
    ReadBack(StreamBuffer& stream, ComputeCompare& compare) : stream_(stream), compare_(compare) {}

    // Brings the game's memory up to date.
    void nvn_gl_compute_readback() {
        if (used_ != 0)
            copy_back();
    }

    // Makes sure that so many calls of `hold` will find room.
    void reserve(std::size_t count);
    // The buffer that stands for the range from now on.
    GLuint hold(BufferRange range);
    // The same if the range is held already, else 0.
    GLuint buffer_of(BufferRange range);
    void mark_written(BufferRange range);

    // Whether some of the range's bytes are held, and whether by the buffer of another range.
    bool overlaps(BufferRange range) const;
    bool overlaps_another(BufferRange range) const;

private:
    struct nvn_gl_readback_slot {
        BufferRange range;
        Buffer buffer;
        bool written = false;
    };

    nvn_gl_readback_slot* find(BufferRange range);
    void copy_back();

    StreamBuffer& stream_;
    ComputeCompare& compare_;
    std::array<nvn_gl_readback_slot, 64> slots_;
    std::size_t used_ = 0;
};

}  // namespace ks::gfx::gl
