#include "gfx/texture/swizzle.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"

namespace ks::texture {
namespace {

// A GOB keeps this many bytes of a row together.
constexpr std::uint32_t run_bytes = 16;

constexpr std::uint32_t offset_in_gob(std::uint32_t x, std::uint32_t y) {
    return x / 32 * 256 + y / 2 * 64 + x % 32 / run_bytes * 32 + y % 2 * run_bytes;
}

// The part of one GOB that is `width` bytes by `rows`. Inlined so that a whole GOB, whose sizes are
// constants, becomes 32 vector moves.
template <class Copy>
[[gnu::always_inline]] inline void copy_gob(std::uint64_t gob, std::uint64_t tight,
                                            std::uint64_t row_bytes, std::uint32_t width,
                                            std::uint32_t rows, Copy copy) {
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; x += run_bytes)
            copy(gob + offset_in_gob(x, y), tight + y * row_bytes + x,
                 std::min(run_bytes, width - x));
}

// Calls copy(block-linear offset, tight offset, size) for every run of the surface. It goes GOB by
// GOB, so that each side's cache lines are used whole.
template <class Copy>
void tex_blocklinear_copy(const Surface surface, Copy copy) {
    const std::uint32_t gobs_high = 1u << surface.block_height_log2;
    const std::uint32_t gobs_deep = 1u << surface.block_depth_log2;
    const std::uint64_t block_bytes = gob_bytes * gobs_high * gobs_deep;
    const std::uint64_t block_row_bytes = surface.gobs_across() * block_bytes;
    const std::uint64_t group_bytes =
        divide_up(surface.rows, gob_rows * gobs_high) * block_row_bytes;

    for (std::uint32_t z = 0; z < surface.slices; ++z) {
        const std::uint64_t slice =
            z / gobs_deep * group_bytes + z % gobs_deep * gobs_high * gob_bytes;
        for (std::uint32_t y = 0; y < surface.rows; y += gob_rows) {
            const std::uint32_t rows = std::min(gob_rows, surface.rows - y);
            const std::uint64_t tight = (std::uint64_t{z} * surface.rows + y) * surface.row_bytes;
            std::uint64_t gob = slice + y / gob_rows / gobs_high * block_row_bytes +
                                y / gob_rows % gobs_high * gob_bytes;
            for (std::uint64_t x = 0; x < surface.row_bytes; x += gob_width, gob += block_bytes) {
                const auto width = std::min<std::uint64_t>(gob_width, surface.row_bytes - x);
                if (width == gob_width && rows == gob_rows)
                    copy_gob(gob, tight + x, surface.row_bytes, gob_width, gob_rows, copy);
                else
                    copy_gob(gob, tight + x, surface.row_bytes, width, rows, copy);
            }
        }
    }
}

}  // namespace

void tex_level_unswizzle(const Surface& surface, const std::uint8_t* block_linear,
                         std::uint8_t* tight) {
    tex_blocklinear_copy(surface, [=](std::uint64_t from, std::uint64_t to, std::size_t size) {
        std::memcpy(tight + to, block_linear + from, size);
    });
}

void tex_level_swizzle(const Surface& surface, const std::uint8_t* tight,
                       std::uint8_t* block_linear) {
    tex_blocklinear_copy(surface, [=](std::uint64_t to, std::uint64_t from, std::size_t size) {
        std::memcpy(block_linear + to, tight + from, size);
    });
}

}  // namespace ks::texture
