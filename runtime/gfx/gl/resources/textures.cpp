/*
 * Uploads a texture from the game's memory when the change detector reports a change, and carries
 * texels between images and the game's buffers on request. `nvn_gl_texture_make_current` creates
 * the image and uploads to it before it is used; `for_writing` then marks the texture as written
 * by the GPU, and without that mark `write_back` leaves the texture's own storage alone. Formats
 * that are kept decoded hold RGBA8 texels in GL, so data written to them is decoded first, and
 * they are not written back. Transfers follow the game's strides, in pieces where GL cannot
 * express them.
 */
#include "gfx/gl/resources/textures.h"

#include "gfx/common/render_thread.h"
#include "gfx/common/statistics.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/swizzle.h"

namespace ks::gfx::gl {
namespace {

using texture::nvn_format_desc;

// Downloads land in the game's own memory, which is seen through const views. It must not be used
// on bytes that are really constant.
std::span<std::uint8_t> writable(ByteView bytes) {
    return {const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
}

// The game's buffer with both of its strides spelled out.
struct StridedBuffer {
    // A stride of 0 means tightly packed. With 4-byte texels, a 10x4x2 region and both strides 0,
    // a row takes 40 bytes, an image 160, and the whole 160 * 1 + 40 * 4 = 320.
    StridedBuffer(const TexelBuffer& buffer, const nvn_format_desc& format,
                  const CopyRegion& region)
        : row(buffer.row_stride != 0 ? buffer.row_stride : row_bytes(format, region)),
          image(buffer.image_stride != 0 ? buffer.image_stride : row * block_rows(format, region)),
          bytes(BufferRange{buffer.address,
                            image * (region.depth - 1) + row * block_rows(format, region)}
                    .bytes()) {}

    // The order counts: members are initialised as declared, `image` is computed from `row`, and
    // `bytes` from both.
    std::uint64_t row, image;
    ByteView bytes;
};

// OpenGL counts the distance between rows in texels and between slices in rows. The game's strides
// need be neither, and then the texels go a row or a slice at a time.
void in_pieces(const nvn_format_desc& format, const CopyRegion& region, const StridedBuffer& buffer,
               std::invocable<const CopyRegion&, std::uint64_t> auto transfer) {
    // With 16-byte blocks a row stride of 100 leaves 4 over, so each row of blocks goes alone. A
    // row stride of 256 fits, but an image stride of 1000 leaves 232 over, so several slices go
    // one by one.
    const bool by_rows = buffer.row % format.block_bytes != 0;
    if (buffer.row == 0 || (!by_rows && (region.depth <= 1 || buffer.image % buffer.row == 0)))
        return transfer(region, 0);
    for (int slice = 0; slice < region.depth; ++slice) {
        CopyRegion part = region;
        part.z += slice;
        part.depth = 1;
        if (!by_rows) {
            transfer(part, slice * buffer.image);
            continue;
        }
        for (int y = 0; y < region.height; y += format.block_height) {
            part.y = region.y + y;
            // The last row of blocks may be cut short: a height of 10 with blocks 4 high gives
            // parts of 4, 4 and 2.
            part.height = std::min<int>(format.block_height, region.height - y);
            transfer(part, slice * buffer.image + y / format.block_height * buffer.row);
        }
    }
}

// The decoder is given no stride, so the blocks of each slice are first gathered without their
// padding. Width and height must be above 0, or a slice would have no first texel to point at.
Bytes decode_region(std::uint32_t number, const nvn_format_desc& format, const CopyRegion& region,
                    const StridedBuffer& from) {
    const std::size_t slice_size = std::size_t(region.width) * region.height * texture::texel_bytes;
    Bytes texels(slice_size * region.depth);
    for (int z = 0; z < region.depth; ++z) {
        Bytes blocks;
        for (std::uint64_t row = 0; row < block_rows(format, region); ++row) {
            append(blocks, ByteView(from.bytes.data() + z * from.image + row * from.row,
                                    row_bytes(format, region)));
        }
        texture::tex_decode(number, blocks.data(), region.width, region.height,
                            &texels[z * slice_size]);
    }
    return texels;
}

void write_back_linear(const nvn_texture& texture, const Image& image) {
    const CopyRegion region = image.level_region(0);
    const StridedBuffer storage({texture.address, texture.description.stride}, image.format(),
                                region);
    if (image.format().kind == texture::FormatKind::compressed ||
        !texture_bytes(texture, storage.bytes.size()))
        return;
    const ScopedStrides strides(ScopedStrides::download, image.format(), storage.row);
    image.download_region(0, region, image.format(), writable(storage.bytes));
}

void write_back_level(const nvn_texture& texture, const Image& image, std::uint32_t level) {
    const UploadPlan plan(texture.description.shape());
    for (std::uint64_t layer = 0; level < plan.levels && layer < plan.layout.layers; ++layer) {
        // Pieces are numbered layer by layer, with the levels inside: of 10 levels, level 2 of
        // layer 3 is piece 3 * 10 + 2 = 32.
        const UploadPiece piece = plan.piece(layer * plan.levels + level);
        const std::optional<ByteView> storage = texture_bytes(texture, piece.end());
        // Storage that does not reach the end of this piece ends the work; the layers before it
        // are already written.
        if (!storage)
            return;
        Bytes tight(piece.tight_size());
        // No strides are set for this download, so its tight rows rely on the pack alignment of 1
        // from the constructor.
        image.download_region(level, image.place(image.level_region(level), layer), image.format(),
                              tight);
        texture::tex_level_swizzle(piece, tight.data(), &writable(*storage)[piece.start]);
    }
}

}  // namespace

Textures::Textures(const DebugLabels& labels, const Settings& settings)
    : labels_(labels),
      settings_(settings),
      preparer_(prompts_, PreparationSettings::from_environment(settings.bc7_textures)) {
    // GL's default alignment of 4 would pad rows: three texels of one byte would take 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);

    constexpr std::uint8_t opaque_black[] = {0, 0, 0, 255};
    glTextureStorage2D(dummy_, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(dummy_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, opaque_black);
    // The default filter uses mipmaps. This has to come before the handle is made, as a texture's
    // parameters are fixed from then on.
    glTextureParameteri(dummy_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    dummy_handle_ = ResidentHandle(glGetTextureHandleARB(dummy_));
    glMakeTextureHandleResidentARB(dummy_handle_);
}

Image& Textures::nvn_gl_texture_make_current(nvn_texture& texture) {
    Image& image = texture.attachment.ensure<Image>(texture.description, settings_.gl_debug);
    // The plain test spares most calls the atomic exchange. The flag is lowered before the label
    // is fetched, so one raised in between is seen at the next call.
    if (texture.labelled && texture.labelled.exchange(false))
        glObjectLabel(GL_TEXTURE, image.name(), -1,
                      labels_.nvn_label_get(texture.guest_object).c_str());
    const ScopedActivity activity("texture check (write watch, hash)");
    if (detector_.changed(texture))
        upload(texture, image);
    return image;
}

nvn_gl_view& Textures::for_writing(const ViewedTexture& viewed) {
    nvn_gl_view& view = for_reading(viewed);
    // Marked only after `for_reading`, which may still upload the game's memory: the GPU may
    // overwrite just a part, and the rest must be right.
    tracking_of(*viewed.texture).gpu_written = true;
    return view;
}

void Textures::upload(nvn_texture& texture, const Image& image) {
    const ScopedActivity activity("texture upload (deswizzle, decode, glTexSubImage)");
    const ScopedTime time(TimeCategory::texupload);
    const TextureDescription& d = texture.description;
    const UploadMode mode = is_kept_decoded(d.format) ? UploadMode::rgba8 : UploadMode::raw;
    const Result<> prepared = preparer_.prepare(texture, mode, [&](const PreparedLevel& piece) {
        // Levels that the image lacks are passed over: an image of 5 levels takes 0 to 4.
        if (int(piece.level) >= image.shape().levels)
            return;
        const CopyRegion region{
            .width = int(piece.width), .height = int(piece.height), .depth = int(piece.depth)};
        const ScopedStrides strides(ScopedStrides::upload, image.format(), piece.row_stride);
        image.nvn_gl_texture_upload_region(piece.level, image.place(region, piece.layer),
                                           piece.data.data());
    });

    static LimitedLog unprepared(20), refused(20);
    if (!prepared) {
        unprepared.print("nvn_gl: texture %dx%d format 0x%x %s; not uploaded\n", d.width, d.height,
                         d.format, prepared.error());
    }
    if (const GLenum error = take_error()) {
        refused.print(
            "nvn_gl: upload of texture %dx%d format 0x%x target %d failed with GL error 0x%x\n",
            d.width, d.height, d.format, d.target, error);
    }
}

void Textures::nvn_gl_op_write_texels(const TexelTransfer& transfer) {
    const auto& [texture, view] = transfer.target;
    // Empty for a dead texture as well as for an unknown format, so one test covers both, and the
    // description is read only while the texture is live.
    const auto format =
        is_live(texture) ? texture::nvn_format_info(texture->description.format) : std::nullopt;
    if (!format || transfer.memory.address == 0 || transfer.region.width <= 0)
        return;
    // The view is not needed, only the effects: the image is brought up to date, as the region may
    // cover just a part of it, and is marked as written by the GPU.
    for_writing({texture, {}});
    const Image& image = image_of(*texture);
    const TextureDescription& d = texture->description;
    const CopyRegion region = image.place(transfer.region, view.first_layer());
    const StridedBuffer source(transfer.memory, *format, region);
    if (!is_kept_decoded(d.format)) {
        const ScopedStrides strides(ScopedStrides::upload, *format, source.row, source.image);
        in_pieces(*format, region, source, [&](const CopyRegion& part, std::uint64_t offset) {
            image.nvn_gl_texture_upload_region(view.first_level(), part,
                                               source.bytes.data() + offset);
        });
    } else if (region.height > 0) {
        // The decoded texels are already tight, so no strides are set.
        image.nvn_gl_texture_upload_region(view.first_level(), region,
                                           decode_region(d.format, *format, region, source).data());
    }
    nvn_stats_add(Counter::copies);

    if (const GLenum error = take_error()) {
        static LimitedLog log(10);
        log.print(
            "nvn_gl: WriteTexels on texture %dx%dx%d format 0x%x region %d,%d,%d %dx%dx%d failed: "
            "GL error 0x%x\n",
            d.width, d.height, d.depth, d.format, region.x, region.y, region.z, region.width,
            region.height, region.depth, error);
    }
}

void Textures::nvn_gl_op_read_texels(const TexelTransfer& transfer) {
    const auto& [texture, view] = transfer.target;
    const auto format =
        is_live(texture) ? texture::nvn_format_info(texture->description.format) : std::nullopt;
    if (!format)
        return;
    const Image& image = nvn_gl_texture_make_current(*texture);
    // With `invalidate` the texels go to the texture's own storage, otherwise to the buffer given,
    // and an address of 0 then does nothing.
    if (transfer.invalidate) {
        write_back(transfer.target, image);
    } else if (transfer.memory.address != 0) {
        const CopyRegion region = image.place(transfer.region, view.first_layer());
        const StridedBuffer destination(transfer.memory, *format, region);
        const ScopedStrides strides(ScopedStrides::download, *format, destination.row,
                                    destination.image);
        in_pieces(*format, region, destination, [&](const CopyRegion& part, std::uint64_t offset) {
            image.download_region(view.first_level(), part, *format,
                                  writable(destination.bytes).subspan(offset));
        });
    }

    if (const GLenum error = take_error()) {
        static LimitedLog log(10);
        const TextureDescription& d = texture->description;
        log.print("nvn_gl: reading texels of texture %dx%dx%d format 0x%x failed: GL error 0x%x\n",
                  d.width, d.height, d.depth, d.format, error);
    }
}

void Textures::write_back(const ViewedTexture& viewed, const Image& image) {
    static LimitedLog decoded(5), multisampled(5);
    nvn_texture& texture = *viewed.texture;
    const TextureDescription& d = texture.description;
    // Without a GPU write there is nothing newer in the image to bring back.
    if (texture.address == 0 || d.packaged_data != 0 || !tracking_of(texture).gpu_written)
        return;
    if (is_kept_decoded(d.format)) {
        return decoded.print(
            "nvn_gl: InvalidateTexels on a texture of format 0x%x that is kept decoded: its pool "
            "memory is not rewritten\n",
            d.format);
    }
    if (d.samples > 1) {
        return multisampled.print(
            "nvn_gl: InvalidateTexels on a multisample texture: its pool memory is not "
            "rewritten\n");
    }
    if (d.linear())
        write_back_linear(texture, image);
    else
        write_back_level(texture, image, viewed.view.first_level());
    // Has to follow the writes: the new bytes came from the image itself and should not count as a
    // change by the game.
    detector_.accept_contents(texture);
}

}  // namespace ks::gfx::gl
