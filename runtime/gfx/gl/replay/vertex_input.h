// The vertex attributes of a draw. Each has an OpenGL binding of its own, which also carries its
// offset: NVN has more streams, and larger offsets, than OpenGL guarantees.
#pragma once

#include "gfx/gl/replay/bindings.h"

namespace ks::gfx::gl {

inline constexpr unsigned gl_attribute_count = 16;

// What the attributes offer to a vertex stage, a bit for each.
struct AttributeMasks {
    std::uint32_t available = 0;  // with a vertex format and a buffer
    std::uint32_t integer = 0;
    std::uint32_t is_signed = 0;

    static AttributeMasks of(const VertexBindings& vertices);
};

class VertexInput {
public:
    explicit VertexInput(StreamBuffer& stream) : stream_(stream) {}

    // Enables these available attributes and no others, and streams their buffers.
    void bind(const VertexBindings& vertices, std::uint32_t attributes);

private:
    void set_format(unsigned index, unsigned format);

    StreamBuffer& stream_;
    std::uint32_t enabled_ = 0;
    std::array<unsigned, gl_attribute_count> formats_{};
};

}  // namespace ks::gfx::gl
