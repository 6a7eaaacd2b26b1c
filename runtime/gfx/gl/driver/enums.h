// NVN's enumerations as OpenGL's. The game may give any value; one out of range has a default.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/gl/driver/api.h"
#include "gfx/texture/layout.h"

namespace ks::gfx::gl {

GLenum comparison(unsigned function);
GLenum stencil_operation(unsigned operation);
GLenum blend_factor(unsigned factor);
GLenum blend_equation(unsigned equation);
std::optional<GLenum> advanced_blend_equation(unsigned mode);
GLenum polygon_mode(unsigned mode);
GLenum primitive_mode(unsigned mode);

GLenum texture_target(texture::Target target, int samples);
texture::Target nvn_target(GLenum target);
GLenum swizzle_source(unsigned source);
GLenum min_filter(unsigned filter);
GLenum wrap_mode(unsigned mode);

// 0 for a counter that no query answers.
GLenum query_target(unsigned counter);

struct IndexType {
    GLenum type;
    unsigned bytes;
};
IndexType index_type(unsigned type);

struct VertexFormat {
    enum Kind { scaled, normalized, integer };

    GLenum type;
    Kind kind;
    GLint components = 4;

    bool is_signed() const {
        return type == GL_BYTE || type == GL_SHORT || type == GL_INT ||
               type == GL_INT_2_10_10_10_REV;
    }
};
// Nothing for a format that has no meaning for a vertex.
std::optional<VertexFormat> nvn_gl_vertex_format(unsigned format);

}  // namespace ks::gfx::gl
