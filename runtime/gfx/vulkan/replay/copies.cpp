/*
 * Records the copies, resolves, blits and clears of textures, and moves texels between textures
 * and guest memory. The copy and downsample calls check that both textures are live, form their
 * regions and go through copy_images, which fits the regions to the images' scale, refuses what it
 * cannot do and picks one Vulkan command; read_back_linear then brings a pitch-linear target back
 * to guest memory. A clear runs on the GPU when it covers whole levels and channels, and otherwise
 * reads, changes and rewrites the texels on the CPU. Transfers with guest memory tell the
 * coherence object their range before any texel moves.
 */
#include "gfx/vulkan/replay/copies.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/texture/format.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/replay/clear_texel.h"
#include "gfx/vulkan/replay/pass_geometry.h"

namespace ks::gfx::vk {

CopySettings CopySettings::from_environment() {
    CopySettings settings;
    // Without a value the mode is 1, which records the read-back and goes on. With 0
    // read_back_linear returns at once, and with 2 it reads the texels during the call.
    settings.linear_read_back = int(env::integer("KS_VK_LINREAD").value_or(1));
    return settings;
}

TextureCopies::TextureCopies(const Device& device, CommandStream& stream, Textures& textures,
                             LinearReadBacks& read_backs, Coherence& coherence,
                             std::function<void(std::uint64_t, std::uint64_t)> guest_written,
                             CopySettings settings)
    : device_(device),
      vk_(device.calls()),
      stream_(stream),
      textures_(textures),
      read_backs_(read_backs),
      coherence_(coherence),
      guest_written_(std::move(guest_written)),
      settings_(settings) {
    // The order follows the setting's values 0, 1 and 2; the clamp below keeps the index within
    // the table for other numbers.
    static const char* const modes[] = {"NOT read back", "read back without waiting",
                                        "read back, waiting for the GPU (test)"};
    core::buffered_printf(
        "nvn_vk: texels the game reads on the CPU (pitch-linear copy targets): %s "
        "(KS_VK_LINREAD=%d)\n",
        modes[std::clamp(settings_.linear_read_back, 0, 2)], settings_.linear_read_back);
}

namespace {

// Where a side of a copy lies in its image: the level, and the layers of an array or the slices
// of a 3D image that the region's z and depth name.
struct Side {
    // For a 3D image these keep layer 0 and a count of 1, as Vulkan asks, and the slices are named
    // by z instead. For other images the base layer and the count carry the region's z and depth.
    VkImageSubresourceLayers layers;
    std::int32_t z = 0;
    std::uint32_t slices = 1;  // depth of a 3D region, else the layer count
    bool three_d = false;
};

Side side_of(const Image& image, const nvn_texture_view& view, const CopyRegion& region) {
    const bool three_d = image.info().type == VK_IMAGE_TYPE_3D;
    // A depth of zero or less counts as one slice, so a flat region needs no depth of its own.
    const std::uint32_t slices = std::uint32_t(std::max(region.depth, 1));
    Side side{.layers = {image.aspect(), std::uint32_t(view.first_level()), 0, 1},
              .slices = slices,
              .three_d = three_d};
    if (three_d) {
        side.z = region.z;
    } else {
        // The region's z counts from the view's first layer: a view that starts at layer 2 and a
        // region with z 1 and depth 3 give base layer 3 and three layers, 3 to 5.
        side.layers.baseArrayLayer = std::uint32_t(view.first_layer() + region.z);
        side.layers.layerCount = slices;
    }
    return side;
}

// Tells whether the region, in the image's own texels, lies within the level, the layers and the
// slices that exist. copy_images calls it after scaling and before any command is recorded, as
// Vulkan requires the offsets of a copy to stay within the subresource.
bool inside(const Image& image, const Side& side, const CopyRegion& region) {
    const ImageInfo& info = image.info();
    const VkExtent3D level = info.level_extent(side.layers.mipLevel);
    // A mirrored region has a negative size and starts at its far edge, so the smaller of the two
    // ends is the real corner and the absolute size is the span. With x 30 and width -20 the
    // texels are 10 to 29.
    const std::int64_t x0 = std::min(region.x, region.x + region.width);
    const std::int64_t y0 = std::min(region.y, region.y + region.height);
    return side.layers.mipLevel < info.levels && x0 >= 0 && y0 >= 0 &&
           x0 + std::abs(std::int64_t(region.width)) <= level.width &&
           y0 + std::abs(std::int64_t(region.height)) <= level.height &&
           side.layers.baseArrayLayer + side.layers.layerCount <= info.layers &&
           (!side.three_d || (side.z >= 0 && side.z + side.slices <= level.depth));
}

}  // namespace

// Moves the start to the far edge and negates the size, which covers the same texels in the
// opposite direction: x 10 and width 20 become x 30 and width -20. A blit given these two corners
// flips the picture, and a negative size keeps copy_images from choosing a plain copy or a
// resolve.
CopyRegion mirrored_destination(const cmd::CopyTextureToTexture& copy) {
    CopyRegion to = copy.destination_region;
    if (copy.flags & cmd::CopyTextureToTexture::mirror_x) {
        to.x += to.width;
        to.width = -to.width;
    }
    if (copy.flags & cmd::CopyTextureToTexture::mirror_y) {
        to.y += to.height;
        to.height = -to.height;
    }
    return to;
}

void TextureCopies::copy(const cmd::CopyTextureToTexture& copy) {
    if (!copy.source.live() || !copy.destination.live())
        return;
    const CopyRegion to = mirrored_destination(copy);
    copy_images(copy.source, copy.source_region, copy.destination, to,
                copy.flags & cmd::CopyTextureToTexture::linear_filter);
    // Comes after copy_images so that the read-back is recorded behind the copy and sees its
    // texels.
    read_back_linear(*copy.destination.texture);
}

void TextureCopies::downsample(const cmd::Downsample& copy) {
    if (!is_live(copy.source) || !is_live(copy.destination))
        return;
    // Covers the first slice of the full-size level, to go with the default view passed for both
    // sides. Where the sizes differ copy_images has to scale; where they match, a multisample
    // source of the same format is resolved.
    const auto whole = [](const nvn_texture& texture) {
        return CopyRegion{0, 0, 0, texture.description.width, texture.description.height, 1};
    };
    copy_images({copy.source, {}}, whole(*copy.source), {copy.destination, {}},
                whole(*copy.destination), false);
    read_back_linear(*copy.destination);
}

void TextureCopies::downsample(const cmd::DownsampleTextureView& copy) {
    if (!copy.source.live() || !copy.destination.live())
        return;
    const auto whole = [](const ViewedTexture& viewed) {
        // The description holds the size of level 0, so each level halves it, rounding down, and
        // never below one texel: a width of 100 is 12 at level 3 and 1 at level 7.
        const int level = viewed.view.first_level();
        const TextureDescription& description = viewed.texture->description;
        return CopyRegion{0,
                          0,
                          0,
                          std::max(description.width >> level, 1),
                          std::max(description.height >> level, 1),
                          1};
    };
    copy_images(copy.source, whole(copy.source), copy.destination, whole(copy.destination), false);
    read_back_linear(*copy.destination.texture);
}

void TextureCopies::copy_images(const ViewedTexture& source, CopyRegion from_region,
                                const ViewedTexture& destination, CopyRegion to_region,
                                bool linear) {
    // Either image may fail to be made, and then nothing is copied.
    Image* from = textures_.ensure(*source.texture);
    Image* to = textures_.ensure(*destination.texture);
    if (!from || !to)
        return;
    // The two sides need different layouts during the transfer, one as source and one as
    // destination, which the whole-image transitions below could not give to a single image.
    if (from == to)
        return missing("CopyTextureToTexture within one texture");
    const bool colour = from->aspect() == VK_IMAGE_ASPECT_COLOR_BIT;
    if (colour != (to->aspect() == VK_IMAGE_ASPECT_COLOR_BIT))
        return missing("CopyTextureToTexture between a colour and a depth format");
    // The regions are in the game's texels; an image at the resolution scale has its own.
    const auto scale_of_image = [](const Image& image) {
        // An image without a scale gets a default PassScale, for which the region is returned
        // below without being fitted to the level.
        const ImageScale& scale = image.info().scale;
        return scale.scaled ? PassScale{scale.x, scale.y} : PassScale{};
    };
    // A small level of a scaled image may be narrower than its game-size edges scaled: the
    // edges keep to the level.
    const auto scaled_region = [&](const Image& image, const nvn_texture_view& view,
                                   const CopyRegion& region) {
        const PassScale scale = scale_of_image(image);
        CopyRegion scaled = scaled_copy_region(region, scale);
        // An unscaled region is left as the game gave it, so one that reaches outside its level is
        // still refused by the check further down and not cut to size.
        if (!scale.scaled())
            return scaled;
        const VkExtent3D level = image.info().level_extent(std::uint32_t(view.first_level()));
        const auto keep = [](std::int32_t& at, std::int32_t& size, std::uint32_t limit) {
            // Both ends are clamped and the size is taken again from them, which works for either
            // direction. With a limit of 7, start 0 and size 8 become 0 and 7, while the mirrored
            // start 8 and size -8 become 7 and -7. The end must be computed before the start is
            // overwritten.
            const std::int64_t end =
                std::clamp<std::int64_t>(std::int64_t(at) + size, 0, std::int64_t(limit));
            at = std::int32_t(std::clamp<std::int64_t>(at, 0, limit));
            size = std::int32_t(end - at);
        };
        keep(scaled.x, scaled.width, level.width);
        keep(scaled.y, scaled.height, level.height);
        return scaled;
    };
    from_region = scaled_region(*from, source.view, from_region);
    to_region = scaled_region(*to, destination.view, to_region);
    // The sides are taken from the regions after scaling, since inside compares them with the
    // image's real level extent.
    const Side a = side_of(*from, source.view, from_region);
    const Side b = side_of(*to, destination.view, to_region);
    if (!inside(*from, a, from_region) || !inside(*to, b, to_region)) {
        static LimitedLog outside(10);
        return outside.print("nvn_vk: CopyTextureToTexture of a region outside its texture\n");
    }
    // An empty side copies nothing. Clamping a scaled region can also bring its size down to zero.
    if (from_region.width == 0 || from_region.height == 0 || to_region.width == 0 ||
        to_region.height == 0)
        return;
    tracking_of(*destination.texture).gpu_written = true;

    const ImageInfo &fi = from->info(), &ti = to->info();
    // True when both sides cover the same number of blocks of equal byte size, unmirrored, so that
    // memory can be copied without scaling. A 256 texel wide region of 4x4 blocks matches one 64
    // texels wide in a format with one texel per block, as both are 64 blocks wide, if a block and
    // a texel have the same bytes.
    const bool same_blocks = from_region.width > 0 && from_region.height > 0 &&
                             to_region.width > 0 && to_region.height > 0 && a.slices == b.slices &&
                             fi.texel_bytes == ti.texel_bytes &&
                             std::uint32_t(from_region.width) / fi.block_width ==
                                 std::uint32_t(to_region.width) / ti.block_width &&
                             std::uint32_t(from_region.height) / fi.block_height ==
                                 std::uint32_t(to_region.height) / ti.block_height;
    const bool multisample = fi.samples != VK_SAMPLE_COUNT_1_BIT;
    const bool compressed = is_block_compressed(fi.format) || is_block_compressed(ti.format);
    // Two cases pass for a multisample source: a resolve of a colour image into a single-sample
    // one, or a copy with equal sample counts. Both need the same size and format, because neither
    // command scales or converts.
    if (multisample) {
        const bool resolve =
            colour && ti.samples == VK_SAMPLE_COUNT_1_BIT && same_blocks && fi.format == ti.format;
        // Samples go as they are, or not at all: no blit takes them.
        const bool as_they_are = same_blocks && fi.samples == ti.samples && fi.format == ti.format;
        if (!resolve && !as_they_are)
            return missing("a scaled or depth copy of a multisample texture");
    }
    // Vulkan blits do not take block-compressed images, so a size change has no command left to do
    // it.
    if (!same_blocks && compressed)
        return missing("CopyTextureToTexture of a compressed format to another size");

    counters_.touching_scaled += from->info().scale.scaled || to->info().scale.scaled;
    // Copies, blits and resolves may not be recorded inside a render pass. The refusals come
    // before this point, so a refused copy leaves the stream and the image layouts as they were.
    VkCommandBuffer cmd = stream_.outside_pass();
    from->change_layout(cmd, ImageLayout::transfer_source);
    // Even when it is there: this copy's writes wait for those before.
    to->barrier(cmd, ImageLayout::transfer_destination);
    constexpr VkImageLayout source_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    constexpr VkImageLayout destination_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // The slice count goes into the extent as soon as one side is 3D, also when the other is an
    // array whose layer count names the same slices. Between two arrays the depth stays 1 and the
    // layer counts do the work.
    const std::uint32_t depth = a.three_d ? a.slices : b.three_d ? b.slices : 1;
    // The check above let a multisample source with a single-sample target through only as a
    // resolve, so size, format and slice count are known to match here.
    if (multisample && ti.samples == VK_SAMPLE_COUNT_1_BIT) {
        const VkImageResolve region{
            .srcSubresource = a.layers,
            .srcOffset = {from_region.x, from_region.y, a.z},
            .dstSubresource = b.layers,
            .dstOffset = {to_region.x, to_region.y, b.z},
            .extent = {std::uint32_t(from_region.width), std::uint32_t(from_region.height), 1}};
        vk_.vkCmdResolveImage(cmd, from->handle(), source_layout, to->handle(), destination_layout,
                              1, &region);
        ++counters_.resolves;
    } else if (same_blocks && (fi.format == ti.format || compressed)) {
        // Texels or blocks as they are: also between a compressed format and one whose texels
        // are of its blocks' size, which no blit may touch. Other formats convert in a blit.
        VkImageSubresourceLayers from_layers = a.layers, to_layers = b.layers;
        if (a.three_d)
            from_layers.layerCount = 1;
        if (b.three_d)
            to_layers.layerCount = 1;
        const VkImageCopy region{
            .srcSubresource = from_layers,
            .srcOffset = {from_region.x, from_region.y, a.z},
            .dstSubresource = to_layers,
            .dstOffset = {to_region.x, to_region.y, b.z},
            .extent = {std::uint32_t(from_region.width), std::uint32_t(from_region.height), depth}};
        vk_.vkCmdCopyImage(cmd, from->handle(), source_layout, to->handle(), destination_layout, 1,
                           &region);
        ++counters_.image_copies;
    } else {
        // A blit takes one slice at a time where a side is 3D.
        const std::uint32_t slices = std::min(a.slices, b.slices);
        std::vector<VkImageBlit> regions;
        for (std::uint32_t s = 0; s < slices; ++s) {
            VkImageBlit blit{.srcSubresource = a.layers, .dstSubresource = b.layers};
            // Every region handles one slice, named by the array layer on an array side and by the
            // z offsets on a 3D side. From an array at base layer 2 to a 3D level at z 4, step 1
            // reads layer 3 and writes the slice from z 5 to 6.
            blit.srcSubresource.layerCount = blit.dstSubresource.layerCount = 1;
            if (!a.three_d)
                blit.srcSubresource.baseArrayLayer += s;
            if (!b.three_d)
                blit.dstSubresource.baseArrayLayer += s;
            const std::int32_t za = a.three_d ? a.z + std::int32_t(s) : 0;
            const std::int32_t zb = b.three_d ? b.z + std::int32_t(s) : 0;
            blit.srcOffsets[0] = {from_region.x, from_region.y, za};
            // The second corner is the start plus the signed size, so a mirrored destination has
            // its corners swapped and the blit flips it.
            blit.srcOffsets[1] = {from_region.x + from_region.width,
                                  from_region.y + from_region.height, za + 1};
            blit.dstOffsets[0] = {to_region.x, to_region.y, zb};
            blit.dstOffsets[1] = {to_region.x + to_region.width, to_region.y + to_region.height,
                                  zb + 1};
            regions.push_back(blit);
        }
        // Vulkan allows linear filtering in a blit only for a source format with this feature, and
        // for depth formats only nearest. A request that cannot be met falls back to nearest
        // instead of failing.
        const bool filter = linear && colour &&
                            (device_.format_properties(fi.format).optimalTilingFeatures &
                             VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
        vk_.vkCmdBlitImage(cmd, from->handle(), source_layout, to->handle(), destination_layout,
                           std::uint32_t(regions.size()), regions.data(),
                           filter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
        ++counters_.blits;
    }
}

// Brings the whole of a pitch-linear target back to guest memory after a copy into it. It takes
// plain 2D and rectangle textures with an address and a size, and leaves others without a message.
void TextureCopies::read_back_linear(nvn_texture& texture) {
    const TextureDescription& d = texture.description;
    if (settings_.linear_read_back == 0 || !is_live(&texture) || !d.linear() ||
        texture.address == 0 || d.width <= 0 || d.height <= 0 ||
        (d.target != texture::Target::tex_2d && d.target != texture::Target::rectangle))
        return;
    Image* image = Textures::image_of(texture);
    if (!image)
        return;
    const ImageInfo& info = image->info();
    const std::uint64_t texel = info.texel_bytes;
    // The stride may be absent or smaller than a row; the larger value keeps rows from
    // overlapping. At width 100 and 4 bytes a texel, a stride of 0 gives a pitch of 400.
    const std::uint64_t pitch = std::max<std::uint64_t>(d.stride, d.width * texel);
    // The buffer copy writes the image's texels as they are, so the image must be a single-sample
    // colour image with one level and one layer whose texels match the game's. The pitch must be
    // whole texels because copy_out takes the row length in texels, and a scaled image must allow
    // the blit that reduces it.
    if (image->aspect() != VK_IMAGE_ASPECT_COLOR_BIT || info.decode || info.expand ||
        info.samples != VK_SAMPLE_COUNT_1_BIT || info.extent.depth != 1 || info.layers != 1 ||
        info.levels != 1 || info.block_width != 1 || pitch % texel != 0 ||
        (info.scale.scaled && !can_blit(device_, info.format))) {
        ++counters_.linear_unfit;
        static LimitedLog unfit(4);
        return unfit.print(
            "nvn_vk: pitch-linear copy target %dx%d format 0x%x not read back (kind of image)\n",
            d.width, d.height, d.format);
    }
    static LimitedLog told(4);
    told.print(
        "nvn_vk: pitch-linear copy target %dx%d format 0x%x stride %lld%s: read back into the "
        "game's memory\n",
        d.width, d.height, d.format, static_cast<long long>(pitch),
        info.scale.scaled ? " (scaled image, reduced to the game's size)" : "");
    if (settings_.linear_read_back == 2) {
        const GuestRange written = {texture.address, pitch * (d.height - 1) + d.width * texel};
        // The coherence object hears of the write before the texels reach guest memory, and
        // guest_written_ after, the same order as in to_buffer.
        coherence_.cpu_write(written);
        textures_.read_texels({.target = {&texture, {}},
                               .region = {0, 0, 0, d.width, d.height, 1},
                               .memory = {texture.address, pitch, 0}});
        guest_written_(written.address, written.size);
        ++counters_.linear_read_backs;
        return;
    }
    const LinearReadBack read_back{.texture = &texture,
                                   .guest_address = texture.address,
                                   .width = std::uint32_t(d.width),
                                   .rows = std::uint32_t(d.height),
                                   .bytes_per_texel = std::uint32_t(texel),
                                   .pitch = std::uint32_t(pitch)};
    // The last row counts without its padding: 100 by 4 texels of 4 bytes at a pitch of 512 take
    // 400 + 3 * 512 = 1936 bytes.
    const VkDeviceSize size = d.width * texel + pitch * (d.height - 1);
    VkBuffer buffer = read_backs_.add(read_back, size);
    if (!buffer) {
        // The slot holds its share: it goes to the GPU, and the next one takes this.
        stream_.submit();
        ++counters_.read_back_submits;
        // One more try after the submission. If there is still no room, the read-back is dropped
        // and the guest memory keeps what it held.
        buffer = read_backs_.add(read_back, size);
        if (!buffer)
            return;
    }
    VkCommandBuffer cmd = stream_.outside_pass();
    // Taken before copy_out, which may change the layout, so that the image can go back to it
    // afterwards. An undefined layout is not restored, as Vulkan allows no transition into it.
    const ImageLayout before = image->layout();
    // A scaled image goes through a game-size copy of its own.
    textures_.copy_out(cmd, *image, 0, 0, 1, {},
                       {std::uint32_t(d.width), std::uint32_t(d.height), 1}, buffer,
                       std::uint32_t(pitch / texel));
    // Makes the copied bytes visible to the CPU once the GPU is done; without the barrier a host
    // read could miss them even after waiting.
    stream_.barrier_to_host();
    if (before != ImageLayout::undefined)
        image->change_layout(cmd, before);
    ++counters_.linear_read_backs;
}

bool TextureCopies::clear(const cmd::ClearTexture& clear) {
    nvn_texture* texture = clear.target.texture;
    if (!is_live(texture))
        return false;
    stream_.outside_pass();
    Image* image = textures_.ensure(*texture);
    if (!image)
        return false;
    const ImageInfo& info = image->info();
    const nvn_texture_view& view = clear.target.view;
    // A view with a format of its own overrides the texture's, and the channel mask and the texel
    // bytes are both worked out from it.
    const std::uint32_t format =
        view.has(nvn_texture_view::sets_format) ? view.format : texture->description.format;
    // These images do not hold the game's colour texels one to one, or are no colour images, so
    // neither the clear command nor the texel rewrite below fits them.
    if (image->aspect() != VK_IMAGE_ASPECT_COLOR_BIT || !texture::tex_format_info(format) ||
        is_block_compressed(info.format) || info.decode || info.expand) {
        missing("nvnCommandBufferClearTexture of a depth, compressed or 3-component texture");
        return false;
    }
    if ((clear.channel_mask & 0xF) == 0)
        return false;
    const std::uint32_t level = std::uint32_t(view.first_level());
    if (level >= info.levels)
        return false;
    // The game's texels, whatever the scale the image is made at.
    const VkExtent3D extent = info.game_level_extent(level);
    const bool three_d = info.type == VK_IMAGE_TYPE_3D;
    const std::uint32_t layers_left =
        info.layers - std::min<std::uint32_t>(view.first_layer(), info.layers);
    const std::uint32_t view_layers =
        view.has(nvn_texture_view::sets_layers) && view.layer_count > 0
            ? std::min<std::uint32_t>(view.layer_count, layers_left)
            : layers_left;
    const std::uint32_t slices = three_d ? extent.depth : view_layers;
    // A clear of the whole level without a region covers its first layer of the view (all of a
    // 3D level); a region names its own layers.
    CopyRegion region = clear.region;
    if (clear.whole_level)
        region = {0,
                  0,
                  0,
                  std::int32_t(extent.width),
                  std::int32_t(extent.height),
                  three_d ? std::int32_t(slices) : 1};
    region.depth = std::max(region.depth, 1);
    // What of the region lies inside the level: the rest of it names no texel.
    const auto clip = [](std::int32_t from, std::int32_t size, std::uint32_t limit) {
        // Cuts a range to 0 up to the limit. With a limit of 64, start -4 and size 10 give 0 and
        // 6, start 60 and size 10 give 60 and 4, and start 70 gives size 0.
        const std::int64_t begin = std::max<std::int64_t>(from, 0);
        const std::int64_t end = std::min<std::int64_t>(std::int64_t(from) + size, limit);
        return std::pair{std::int32_t(begin), std::int32_t(std::max<std::int64_t>(end - begin, 0))};
    };
    const auto [x, width] = clip(region.x, region.width, extent.width);
    const auto [y, height] = clip(region.y, region.height, extent.height);
    const auto [z, depth] = clip(region.z, region.depth, slices);
    if (width == 0 || height == 0 || depth == 0)
        return false;
    const CopyRegion cut = {x, y, z, width, height, depth};
    tracking_of(*texture).gpu_written = true;
    ++counters_.texture_clears;

    const bool whole_rectangle =
        std::uint32_t(cut.width) == extent.width && std::uint32_t(cut.height) == extent.height;
    const bool all_slices = std::uint32_t(cut.depth) == slices;
    // A Vulkan colour clear takes whole levels of whole layers and all channels. It cannot name
    // slices of a 3D level, so there all of them must be covered, while an array may clear some of
    // its layers.
    if (whole_rectangle && mask_covers_format(clear.channel_mask, format) &&
        (!three_d || all_slices)) {
        VkCommandBuffer cmd = stream_.outside_pass();
        image->barrier(cmd, ImageLayout::transfer_destination);
        VkClearColorValue value;
        // The colour is copied as raw bits, so float, signed and unsigned clears pass through the
        // same union unconverted.
        std::memcpy(&value, clear.color.data(), sizeof value);
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, level, 1,
                                            three_d ? 0 : std::uint32_t(view.first_layer() + cut.z),
                                            three_d ? 1 : std::uint32_t(cut.depth)};
        vk_.vkCmdClearColorImage(cmd, image->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value,
                                 1, &range);
        return true;
    }
    // A part of the level, or some of its channels: the texels come back, change and go again.
    const std::optional<ClearTexel> texel = clear_texel(format, clear.kind, clear.color);
    // The packed colour must be exactly as wide as the image's texel, since apply_clear lays it
    // over the buffer texel after texel.
    if (!texel || texel->bytes.size() != info.texel_bytes) {
        missing("nvnCommandBufferClearTexture of a part of a level or with a partial channel mask");
        return false;
    }
    std::vector<std::uint8_t> texels(std::uint64_t(cut.width) * cut.height * cut.depth *
                                     info.texel_bytes);
    // The same transfer serves the read and the write, with the vector's own memory in place of
    // guest memory and strides of 0 for tightly packed rows. It holds a raw pointer, so the vector
    // must not be resized until the write is made.
    const TexelTransfer transfer{.target = clear.target,
                                 .region = cut,
                                 .memory = {reinterpret_cast<std::uint64_t>(texels.data()), 0, 0}};
    textures_.read_texels(transfer);
    // Channels outside the mask keep the values just read, which is why the read must come first
    // even when the rectangle is cleared in full.
    apply_clear(texels, *texel, clear.channel_mask);
    textures_.write_texels(transfer);
    ++counters_.cpu_texture_clears;
    return true;
}

// Gives the guest range from the first to the last byte that a transfer touches, without padding
// after the last row or slice. Rows are counted in blocks. For 64 by 4 texels of 4 bytes, a row
// stride of 512 gives a slice of 3 * 512 + 256 = 1792 bytes; two slices at an image stride of 4096
// span 5888.
GuestRange TextureCopies::buffer_span(const nvn_texture& texture, const CopyRegion& region,
                                      const TexelBuffer& buffer) const {
    const texture::tex_format* format = texture::tex_format_info(texture.description.format);
    // An unknown format or an empty region gives a range of size 0 at the buffer's address.
    if (!format || region.width <= 0 || region.height <= 0)
        return {buffer.address, 0};
    const std::uint64_t row = format->image_bytes(region.width, 1);
    const std::uint64_t rows = format->blocks_down(region.height);
    const std::uint64_t row_stride = buffer.row_stride ? buffer.row_stride : row;
    const std::uint64_t slice = rows == 0 ? 0 : (rows - 1) * row_stride + row;
    const std::uint64_t image_stride = buffer.image_stride ? buffer.image_stride : slice;
    const std::uint64_t slices = std::uint64_t(std::max(region.depth, 1));
    return {buffer.address, (slices - 1) * image_stride + slice};
}

void TextureCopies::from_buffer(const cmd::CopyBufferToTexture& copy) {
    if (!copy.destination.live() || copy.source.address == 0)
        return;
    coherence_.sync();
    // The coherence object must know of the read before write_texels takes the bytes, so that the
    // GPU's earlier writes to this range can be accounted for.
    coherence_.cpu_read(buffer_span(*copy.destination.texture, copy.region, copy.source));
    textures_.write_texels(
        {.target = copy.destination, .region = copy.region, .memory = copy.source});
}

void TextureCopies::to_buffer(const cmd::CopyTextureToBuffer& copy) {
    if (!copy.source.live() || copy.destination.address == 0)
        return;
    coherence_.sync();
    // The span is computed once and used twice: announced as a write before the texels arrive, and
    // reported through guest_written_ when they have been read.
    const GuestRange written = buffer_span(*copy.source.texture, copy.region, copy.destination);
    coherence_.cpu_write(written);
    textures_.read_texels(
        {.target = copy.source, .region = copy.region, .memory = copy.destination});
    guest_written_(written.address, written.size);
}

}  // namespace ks::gfx::vk
