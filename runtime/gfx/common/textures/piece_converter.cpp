/*
 * Takes one piece of a texture from the guest's layout to the bytes of an upload mode. deswizzle
 * lays the texels out tightly, and convert decodes them slice by slice and encodes them if the
 * mode asks for it. The results point into buffers reused for the next piece, so they must be
 * consumed first.
 */
#include "gfx/common/textures/piece_converter.h"

#include "gfx/texture/encode.h"
#include "gfx/texture/swizzle.h"

namespace ks::gfx {
namespace {

// Grows the buffer but does not shrink it or keep its old contents. The span has the size asked
// for, as the buffer may be longer from an earlier piece.
std::span<std::uint8_t> room_in(Bytes& buffer, std::size_t size) {
    if (buffer.size() < size)
        buffer = Bytes(size);
    return {buffer.data(), size};
}

}  // namespace

CompressedImage slice_of(std::uint32_t format, const UploadPiece& piece, ByteView raw,
                         std::uint32_t z) {
    // `raw` must be the whole tight piece: with 3000 bytes and 3 slices, slice 2 starts at 2000.
    return {format, raw.data() + raw.size() / piece.slices * z, piece.width, piece.height};
}

std::span<std::uint8_t> PieceConverter::deswizzle(const UploadPiece& piece, ByteView data) {
    const std::span raw = room_in(raw_, piece.tight_size());
    texture::tex_level_unswizzle(piece, data.data() + piece.start, raw.data());
    return raw;
}

PieceConverter::Converted PieceConverter::convert(std::uint32_t format, const UploadPiece& piece,
                                                  ByteView raw, UploadMode mode) {
    if (mode == UploadMode::raw)
        return {.data = raw};
    // RGBA8 is needed in the encoded modes too, as the encoders read from it.
    const std::span rgba8 = room_in(rgba8_, piece.size(UploadMode::rgba8));
    const std::span encoded = room_in(encoded_, mode == UploadMode::rgba8 ? 0 : piece.size(mode));

    texture::DecodeCounts counts;
    for (std::uint32_t z = 0; z < piece.slices; ++z) {
        const CompressedImage image = slice_of(format, piece, raw, z);
        std::uint8_t* texels = rgba8.data() + image.rgba8_size() * z;
        std::uint8_t* blocks = encoded.data() + encoded.size() / piece.slices * z;
        std::uint8_t* bc3 = mode == UploadMode::bc3 ? blocks : nullptr;
        counts += threads_ == Threads::pool ? decoder_.nvn_tex_decode_parallel(image, texels, bc3)
                                            : decoder_.decode_here(image, texels, bc3);
        // BC3 was already written during the decode; BC7 is encoded here, on this thread, once the
        // slice has all its texels.
        if (mode == UploadMode::bc7)
            texture::tex_encode_bc7(texels, piece.width, piece.height, blocks);
    }
    return {mode == UploadMode::rgba8 ? rgba8 : encoded, counts};
}

}  // namespace ks::gfx
