/*
 * Turns the game's vertex attributes and streams into OpenGL vertex array state. The masks tell
 * which attributes can be bound at all, and binding expects a subset of the available ones.
 * Enables and formats are remembered from draw to draw and set only when they differ, which holds
 * only while nothing else changes them.
 */
#include "gfx/gl/replay/vertex_input.h"

#include "base/bit_set.h"
#include "gfx/gl/counts.h"
#include "gfx/gl/driver/enums.h"

namespace ks::gfx::gl {

AttributeMasks AttributeMasks::of(const VertexBindings& vertices) {
    AttributeMasks masks;
    for (unsigned i = 0; i < gl_attribute_count; ++i) {
        const VertexAttribState attribute = vertices.attributes[i];
        const auto format =
            attribute.format ? nvn_gl_vertex_format(attribute.format) : std::nullopt;
        // Format 0 and formats without an OpenGL match leave all three bits clear, so such an
        // attribute never counts as available.
        if (!format)
            continue;
        const bool integer = format->kind == VertexFormat::integer;
        assign_bit(masks.available, i, !vertices.buffers[attribute.stream].empty());
        assign_bit(masks.integer, i, integer);
        assign_bit(masks.is_signed, i, integer && format->is_signed());
    }
    return masks;
}

void VertexInput::bind(const VertexBindings& vertices, std::uint32_t attributes) {
    // The exclusive or leaves the bits that changed: going from 0b0110 to 0b0011 gives 0b0101, so
    // attribute 0 is enabled and 2 is disabled.
    for (const unsigned i : BitSet(std::exchange(enabled_, attributes) ^ attributes))
        (BitSet(attributes).contains(i) ? glEnableVertexAttribArray
                                        : glDisableVertexAttribArray)(i);
    for (const unsigned i : BitSet(attributes)) {
        const VertexAttribState attribute = vertices.attributes[i];
        const VertexStreamState& layout = vertices.streams[attribute.stream];
        const StreamedRange data = stream_.nvn_gl_stream_cached(vertices.buffers[attribute.stream]);
        set_format(i, attribute.format);
        glBindVertexBuffer(i, stream_.name(), data.offset + attribute.offset, layout.stride);
        glVertexBindingDivisor(i, layout.divisor);
    }
    counts.add(Count::vertex_buffer_binds, std::popcount(attributes));
}

void VertexInput::set_format(unsigned index, unsigned number) {
    // The remembered numbers start at 0, which no available attribute has, so the first use of an
    // attribute does set its format.
    if (std::exchange(formats_[index], number) == number)
        return counts.add(Count::attribute_formats_unchanged);
    counts.add(Count::attribute_formats_set);
    const VertexFormat format = *nvn_gl_vertex_format(number);
    if (format.kind == VertexFormat::integer)
        glVertexAttribIFormat(index, format.components, format.type, 0);
    else
        glVertexAttribFormat(index, format.components, format.type,
                             format.kind == VertexFormat::normalized, 0);
}

}  // namespace ks::gfx::gl
