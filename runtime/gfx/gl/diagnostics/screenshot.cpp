/*
 * Copies a framebuffer's pixels into memory and arranges them, top row first, as a picture for the
 * screenshot writer.
 */
#include "gfx/gl/diagnostics/screenshot.h"

namespace ks::gfx::gl {

// Leaves `framebuffer` bound for reading and the two pack settings changed.
Bytes read_pixels(GLuint framebuffer, const PixelRectangle& area, GLenum format) {
    Bytes pixels(std::size_t(area.width) * area.height * (format == GL_BGR ? 3 : 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // The buffer has no padding between rows. With OpenGL's default alignment of 4, a GL_BGR row
    // of 5 pixels would take 16 bytes instead of 15 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(area.x, area.y, area.width, area.height, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Shot framebuffer_shot(const Path& path, GLuint framebuffer, int width, int height, Rows rows) {
    Shot shot{.path = path, .width = width, .height = height};
    shot.pixels = read_pixels(framebuffer, {0, 0, width, height}, GL_RGBA);
    if (rows == Rows::bottom_first) {
        const std::size_t row = std::size_t(width) * 4;
        // Swaps rows from both ends; with 5 rows, 0 and 4, then 1 and 3, and the middle one stays.
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(&shot.pixels[y * row], &shot.pixels[(y + 1) * row],
                             &shot.pixels[(height - 1 - y) * row]);
    }
    return shot;
}

void nvn_gl_save_bmp(const Path& path, GLuint framebuffer, int width, int height) {
    write_shot(framebuffer_shot(path, framebuffer, width, height, Rows::top_first),
               {.renderer = "nvn_gl"});
}

}  // namespace ks::gfx::gl
