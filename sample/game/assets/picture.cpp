/*
 * Paints texels into rows of four bytes each, and packs those rows into texture files. Painting
 * works on plain rows from the top left. Both kinds of file end in texture_file, which puts a
 * header before the swizzled texels; the compressed kind turns the rows into BC3 blocks first.
 */
#include "sample/game/assets/picture.h"

#include "gfx/texture/encode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/swizzle.h"
#include "sample/game/romfs.h"

namespace afterglow {

namespace texture = ks::texture;

constexpr std::size_t channels = 4;

Picture::Picture(Point size)
    : width_(size.x), height_(size.y), texels_(channels * width_ * height_) {
    // light(1) keeps the white but sets the opacity to 0, so texels that no brush touches hold
    // 255, 255, 255, 0.
    paint({0, 0, size.x, size.y}, [](Point) { return palette::white.light(1); });
}

void Picture::paint(const Rect& area, const std::function<Color(Point)>& brush) {
    for (int y = area.top; y < area.bottom; ++y) {
        // Nothing clips the area, so it has to lie within the picture.
        std::uint8_t* out = &texels_[channels * (y * width_ + int(area.left))];
        for (int x = area.left; x < area.right; ++x) {
            // The half moves from a texel's corner to its centre. In an area 4 wide, x runs from
            // -1.5 to 1.5 for the brush.
            const Color color = brush(Point{x + 0.5f, y + 0.5f} - area.centre());
            // Clamping before rounding keeps the value within a byte: 0.5 gives 128, and 1.2 gives
            // 255.
            for (const float channel : {color.red, color.green, color.blue, color.opacity})
                *out++ = std::lround(saturate(channel) * 255);
        }
    }
}

ks::Bytes Picture::plain_texture() const { return texture_file(texture::format_rgba8, texels_); }

ks::Bytes Picture::compressed_texture() const {
    ks::Bytes blocks(texture::tex_format_info(texture::format_bc3)->image_bytes(width_, height_));
    texture::tex_encode_bc3(texels_.data(), width_, height_, blocks.data());
    return texture_file(texture::format_bc3, blocks);
}

ks::Bytes Picture::texture_file(std::uint32_t format, const ks::Bytes& rows) const {
    const texture::tex_layout layout =
        texture::tex_layout_init({.format = format, .width = int(width_), .height = int(height_)});
    ks::Bytes file;
    ks::append_record(file, TextureHeader{format, width_, height_});
    // The size comes from the layout, not from the rows, since swizzled storage can need more room
    // than they do.
    file.resize(sizeof(TextureHeader) + layout.storage_size);
    texture::tex_level_swizzle(layout.level[0], rows.data(), &file[sizeof(TextureHeader)]);
    return file;
}

// For a box of 20 by 10 with corners of 5, the point (12, 0) gives x = 7 and y = 0, so the result
// is 7 + 0 - 5 = 2. The centre gives -5.
float box_distance(Point point, Point size, float corner_radius) {
    const float x = std::abs(point.x) - size.x / 2 + corner_radius;
    const float y = std::abs(point.y) - size.y / 2 + corner_radius;
    const float outside = Point{std::max(x, 0.f), std::max(y, 0.f)}.length();
    return outside + std::min(std::max(x, y), 0.f) - corner_radius;
}

}  // namespace afterglow
