// Framebuffers as pictures.
#pragma once

#include "base/files.h"
#include "gfx/gl/driver/api.h"
#include "gfx/model/commands.h"

namespace ks::gfx::gl {

// Part of a framebuffer's first target as bytes, in the format GL_RGBA or GL_BGR.
Bytes read_pixels(GLuint framebuffer, const PixelRectangle& area, GLenum format);

// As a 24-bit BMP file whose top is the framebuffer's first row. A failure is silent.
void nvn_gl_save_bmp(const Path& path, GLuint framebuffer, int width, int height);

}  // namespace ks::gfx::gl
