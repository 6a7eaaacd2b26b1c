// Framebuffers as pictures.
#pragma once

#include "base/files.h"
#include "gfx/common/shot_writer.h"
#include "gfx/gl/driver/api.h"
#include "gfx/model/commands.h"

namespace ks::gfx::gl {

// Part of a framebuffer's first target as bytes, in the format GL_RGBA or GL_BGR.
Bytes read_pixels(GLuint framebuffer, const PixelRectangle& area, GLenum format);

// How a framebuffer holds its picture: a texture the game drew holds its top row first, the
// window its bottom row.
enum class Rows { top_first, bottom_first };

// A framebuffer's first target as a picture for the screenshot writer.
Shot framebuffer_shot(const Path& path, GLuint framebuffer, int width, int height, Rows rows);

// As a 24-bit BMP file whose top is the framebuffer's first row; a failure is said.
void nvn_gl_save_bmp(const Path& path, GLuint framebuffer, int width, int height);

}  // namespace ks::gfx::gl
