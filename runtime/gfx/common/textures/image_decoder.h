// Decodes compressed images, the large ones in slices on a pool of threads, and counts the blocks
// of note. Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "gfx/common/textures/compressed_image.h"
#include "gfx/common/textures/decode_diagnostics.h"
#include "gfx/common/textures/worker_pool.h"

namespace ks::gfx {

// How an image is cut for `threads` helpers and the caller: slices of whole block rows, about four
// for each, which end between two rows of BC3 blocks when the image is also encoded.
struct SlicePlan {
    std::uint32_t block_rows;  // of each slice but the last
    std::uint32_t count;
};
SlicePlan slice_plan(const CompressedImage& image, unsigned threads, bool encodes_bc3);

class ImageDecoder {
public:
    ImageDecoder(const PreparationSettings& settings, DecodeDiagnostics& diagnostics)
        : settings_(settings), diagnostics_(diagnostics) {}

    // Both write RGBA8 texels and, where `bc3` is not null, the same encoded as BC3.
    texture::DecodeCounts decode_here(const CompressedImage& image, std::uint8_t* rgba8,
                                      std::uint8_t* bc3);
    texture::DecodeCounts nvn_tex_decode_parallel(const CompressedImage& image, std::uint8_t* rgba8,
                                                  std::uint8_t* bc3);

    // Of all the images so far.
    texture::DecodeCounts counts() const { return {rejected_, hdr_}; }

private:
    texture::DecodeCounts decode_in_slices(const CompressedImage& image, std::uint8_t* rgba8,
                                           std::uint8_t* bc3);

    const PreparationSettings& settings_;
    DecodeDiagnostics& diagnostics_;
    std::atomic<std::uint64_t> rejected_ = 0;
    std::atomic<std::uint64_t> hdr_ = 0;
    std::mutex pool_in_use_;          // by one image at a time; others do not wait for it
    std::optional<WorkerPool> pool_;  // started by the first large image
};

}  // namespace ks::gfx
