// Deswizzles, decodes and encodes one piece of a texture after another, in buffers that it keeps.
// Each thread has its own.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/common/textures/image_decoder.h"
#include "gfx/common/textures/upload_plan.h"

namespace ks::gfx {

// One slice of a deswizzled piece.
CompressedImage slice_of(std::uint32_t format, const UploadPiece& piece, ByteView raw,
                         std::uint32_t z);

class PieceConverter {
public:
    enum class Threads { this_one, pool };

    PieceConverter(ImageDecoder& decoder, Threads threads) : decoder_(decoder), threads_(threads) {}

    // `data` is the texture's, as far as the piece's end at least. Valid until the next call.
    std::span<std::uint8_t> deswizzle(const UploadPiece& piece, ByteView data);

    struct Converted {
        ByteView data;  // valid until the next call
        texture::DecodeCounts counts;
    };
    Converted convert(std::uint32_t format, const UploadPiece& piece, ByteView raw,
                      UploadMode mode);

private:
    ImageDecoder& decoder_;
    Threads threads_;
    Bytes raw_, rgba8_, encoded_;
};

}  // namespace ks::gfx
