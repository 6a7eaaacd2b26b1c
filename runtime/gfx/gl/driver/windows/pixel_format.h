// The pixel format that every window the renderer draws to through WGL takes: double-buffered
// RGBA with 32 colour bits and nothing else, no depth or stencil buffer (the renderer draws into
// framebuffers of its own and only blits the finished picture to the window).
#pragma once

#include "platform/windows/win32.h"

namespace ks::gfx::gl {

constexpr PIXELFORMATDESCRIPTOR window_pixels = {
    .nSize = sizeof(PIXELFORMATDESCRIPTOR),
    .nVersion = 1,
    .dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER,
    .iPixelType = PFD_TYPE_RGBA,
    .cColorBits = 32,
};

}  // namespace ks::gfx::gl
