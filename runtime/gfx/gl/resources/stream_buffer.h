// The one buffer through which the game's vertices, indices and constants reach the GPU. It is
// filled from its start; when it is full the driver gives it new memory and keeps the old for the
// draws under way.
#pragma once

#include <vector>

#include "gfx/gl/driver/objects.h"
#include "gfx/model/commands.h"

namespace ks::gfx::gl {

struct StreamedRange {
    GLintptr offset = 0;
    GLsizeiptr size = 0;
    std::uint64_t epoch = 0;  // it may be used again while this is the current one
};

class StreamBuffer {
public:
    StreamBuffer();

    GLuint name() const { return buffer_; }

    StreamedRange nvn_gl_stream(ByteView bytes);
    // The same, unless the range has been streamed in this epoch.
    StreamedRange nvn_gl_stream_cached(BufferRange range);

    void bind(GLenum target, GLuint index, const StreamedRange& range) const {
        glBindBufferRange(target, index, buffer_, range.offset, range.size);
    }

    // Whenever the game's memory may have changed.
    void advance_epoch() { ++epoch_; }
    bool is_current(const StreamedRange& range) const { return range.epoch == epoch_; }

    // Runs `bind_all`, which streams and binds all that one draw needs, again if the buffer
    // filled up on the way. False if that is more than the buffer holds.
    bool stream_together(std::invocable auto bind_all) {
        const auto fits = [&] {
            const std::uint64_t stores = stores_;
            bind_all();
            return stores_ == stores;
        };
        if (fits())
            return true;
        renew();
        return fits();
    }

private:
    struct Slot {
        BufferRange source;
        StreamedRange streamed;
    };

    void renew();

    Buffer buffer_ = make<Buffer>(glCreateBuffers);
    std::uint64_t used_ = 0;
    std::uint64_t stores_ = 0;
    std::uint64_t epoch_ = 0;
    std::vector<Slot> slots_;
};

}  // namespace ks::gfx::gl
