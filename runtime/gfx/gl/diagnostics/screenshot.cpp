#include "gfx/gl/diagnostics/screenshot.h"

#include "core/trace.h"

namespace ks::gfx::gl {
namespace {

constexpr std::size_t bgr_bytes = 3;

struct [[gnu::packed]] BmpHeader {
    char magic[2] = {'B', 'M'};
    std::uint32_t file_size;
    std::uint32_t reserved = 0;
    std::uint32_t pixels_offset = 54;
    std::uint32_t information_size = 40;
    std::int32_t width, height;
    std::uint16_t planes = 1;
    std::uint16_t bits_per_pixel = 8 * bgr_bytes;
    std::uint32_t unused[6] = {};
};
static_assert(sizeof(BmpHeader) == 54);

}  // namespace

Bytes read_pixels(GLuint framebuffer, const PixelRectangle& area, GLenum format) {
    Bytes pixels(std::size_t(area.width) * area.height * (format == GL_BGR ? bgr_bytes : 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(area.x, area.y, area.width, area.height, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void nvn_gl_save_bmp(const Path& path, GLuint framebuffer, int width, int height) {
    const Bytes pixels = read_pixels(framebuffer, {0, 0, width, height}, GL_BGR);
    const std::size_t row = width * bgr_bytes, padded_row = align_up(row, 4);
    Bytes file;
    append_record(file,
                  BmpHeader{.file_size = std::uint32_t(sizeof(BmpHeader) + padded_row * height),
                            .width = width,
                            .height = height});
    for (int y = height - 1; y >= 0; --y) {
        append(file, ByteView(&pixels[y * row], row));
        file.resize(file.size() + padded_row - row);
    }
    if (replace_file(path, file))
        core::buffered_printf("nvn_gl: saved %s (%dx%d)\n", path, width, height);
}

}  // namespace ks::gfx::gl
