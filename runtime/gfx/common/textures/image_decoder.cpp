/*
 * Decodes an image to RGBA8, and to BC3 on request, either on the calling thread or in slices
 * shared with a pool. Both ways end in decode_here, which adds to the totals and informs the
 * diagnostics, so a sliced image is reported slice by slice. The caller works on slices too, then
 * waits for the helpers, because they use variables in its stack frame. One image at a time has
 * the pool; another that arrives meanwhile is decoded by its own caller.
 */
#include "gfx/common/textures/image_decoder.h"

#include <algorithm>

#include "gfx/texture/encode.h"

namespace ks::gfx {
namespace {

constexpr std::uint64_t min_parallel_blocks = 2048;
constexpr std::uint32_t slices_per_thread = 4;

}  // namespace

SlicePlan slice_plan(const CompressedImage& image, unsigned threads, bool encodes_bc3) {
    const std::uint32_t bc3_rows = texture::tex_format_info(texture::format_bc3)->block_height;
    const std::uint32_t rows = image.info().blocks_down(image.height);
    // For 256 block rows and 6 helpers, 256 / 28 rounds up to 10 rows a slice, or 12 with BC3,
    // which makes 26 or 22 slices. A multiple of 4 block rows is a multiple of 4 texel rows for
    // any block height, so no BC3 block straddles two slices.
    const std::uint32_t slice_rows =
        align_up(divide_up(rows, slices_per_thread * (threads + 1)), encodes_bc3 ? bc3_rows : 1);
    return {slice_rows, divide_up(rows, slice_rows)};
}

texture::DecodeCounts ImageDecoder::decode_here(const CompressedImage& image, std::uint8_t* rgba8,
                                                std::uint8_t* bc3) {
    const texture::DecodeCounts counts = image.decode(rgba8);
    rejected_ += counts.rejected;
    hdr_ += counts.hdr;
    diagnostics_.image_decoded(image, rgba8, counts);
    if (bc3)
        texture::tex_encode_bc3(rgba8, image.width, image.height, bc3);
    return counts;
}

texture::DecodeCounts ImageDecoder::nvn_tex_decode_parallel(const CompressedImage& image,
                                                            std::uint8_t* rgba8,
                                                            std::uint8_t* bc3) {
    // A 256x128 image of 4x4 blocks has exactly 2048 and counts as large.
    const bool large = image.bytes().size() >= min_parallel_blocks * image.info().block_bytes;
    std::unique_lock lock(pool_in_use_, std::defer_lock);
    // The lock is tried last, so a small image does not occupy the pool. Once taken it is held to
    // the return, and so covers the pool's start and the check as well.
    if (!large || settings_.decode_threads == 0 || !lock.try_lock())
        return decode_here(image, rgba8, bc3);

    if (!pool_)
        pool_.emplace(settings_.decode_threads, platform::ThreadOptions{.name = "tex decode"});
    const texture::DecodeCounts counts = decode_in_slices(image, rgba8, bc3);
    diagnostics_.decoded_in_parallel(image, rgba8);
    return counts;
}

texture::DecodeCounts ImageDecoder::decode_in_slices(const CompressedImage& image,
                                                     std::uint8_t* rgba8, std::uint8_t* bc3) {
    const texture::tex_format& format = image.info();
    const texture::tex_format& bc3_format = *texture::tex_format_info(texture::format_bc3);
    const std::uint32_t slice_height =
        slice_plan(image, pool_->size(), bc3 != nullptr).block_rows * format.block_height;

    std::atomic<std::uint32_t> next_top = 0;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = pool_->size() + 1;
    texture::DecodeCounts total;
    const auto take_slices = [&] {
        texture::DecodeCounts counts;
        // Each fetch_add gives one slice to one thread. At height 100 and slice height 40 the tops
        // are 0, 40 and 80, the last slice has 20 rows, and a thread that draws 120 stops.
        for (std::uint32_t top; (top = next_top.fetch_add(slice_height)) < image.height;)
            counts +=
                decode_here({image.format, image.blocks + format.image_bytes(image.width, top),
                             image.width, std::min(slice_height, image.height - top)},
                            rgba8 + texture::texel_bytes * image.width * top,
                            bc3 ? bc3 + bc3_format.image_bytes(image.width, top) : nullptr);
        // Notifying under the lock keeps the caller from returning and destroying `finished`
        // during the call.
        const std::lock_guard lock(mutex);
        total += counts;
        --running;
        finished.notify_one();
    };

    // The helpers run this frame's own lambda by reference, so the wait below must not be left
    // early.
    for (unsigned helper = 0; helper < pool_->size(); ++helper)
        pool_->post(std::ref(take_slices));
    take_slices();
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return running == 0; });
    return total;
}

}  // namespace ks::gfx
