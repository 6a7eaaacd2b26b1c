/*
 * Gives each live game texture a Vulkan image on first need and moves texels between the two.
 * ensure() is the usual way in: it makes the image and, when the detector reports changed memory,
 * uploads it through the stream ring. Texel writes take the ring as well; reads go through a
 * staging buffer and wait for the GPU. A scaled image exchanges game-size texels by blits over a
 * temporary image. The image hangs on the texture's record, and replaced images are handed to the
 * stream's retire, because recorded commands may still name them.
 */
#include "gfx/vulkan/images/textures.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/common/textures/upload_plan.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/encode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"
#include "gfx/texture/swizzle.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/images/framebuffers.h"

namespace ks::gfx::vk {
namespace {

using texture::FormatKind;
using texture::Target;

constexpr std::uint32_t cube_faces = 6;
constexpr std::int64_t test_no_24_bit_depth = 1 << 8;
constexpr std::uint64_t large_read_back = 1 << 20;  // bytes

// The image's attachment to the texture record.
struct TextureImage {
    // Shared, so that remake() and finalize() can hold the image after the attachment has let go
    // of it.
    std::shared_ptr<Image> image;
};

// The targets for which z and depth of a copy region count layers. array_1d is missing because
// place() takes its layers from y and height, and tex_3d because its z is a real coordinate.
bool has_layers(Target target) {
    return target == Target::array_2d || target == Target::cube || target == Target::cube_array ||
           target == Target::multisample_array_2d;
}

// Where a copy region of the game's lands in the image, and how its bytes lie in a buffer in
// which rows of blocks and slices follow each other without gaps.
struct Placement {
    // Layers and extent.depth count different things, as in Vulkan: a 3D image has layers 1 and a
    // depth, the other targets have extent.depth 1 and their layers. slices holds whichever of the
    // two applies, so that the row loops need not know the target.
    std::uint32_t level = 0;
    std::uint32_t layer = 0;
    std::uint32_t layers = 1;
    VkOffset3D offset{};
    VkExtent3D extent{1, 1, 1};

    std::uint64_t row_bytes = 0;       // of a row of blocks
    std::uint64_t game_row_bytes = 0;  // the same row in the game's memory: three components
                                       // where the image has a fourth
    std::uint32_t rows = 0;            // of blocks, in a slice
    std::uint32_t slices = 1;          // layers, or depth slices of a 3D image
    std::uint64_t tight_size() const { return row_bytes * rows * slices; }
};

// Translates a region in the game's coordinates, relative to the view, into level, layer and
// offset of the image. Empty, negative and out-of-bounds regions give nullopt. A height or depth
// of 0 counts as 1. For a 2D array, a view starting at layer 4 and a region with z 2 and depth 3
// give layers 6, 7 and 8.
std::optional<Placement> place(const Image& image, Target target, const nvn_texture_view& view,
                               const CopyRegion& region) {
    const ImageInfo& info = image.info();
    if (region.width <= 0 || region.x < 0 || region.y < 0 || region.z < 0)
        return std::nullopt;
    Placement at;
    at.level = std::uint32_t(std::max(view.first_level(), 0));
    const std::uint32_t base_layer = std::uint32_t(std::max(view.first_layer(), 0));
    std::int32_t y = region.y, height = std::max(region.height, 1), z = 0, depth = 1;
    at.layer = base_layer;
    if (target == Target::tex_3d) {
        // Vulkan addresses a 3D image through array layer 0 and selects slices by the z offset, so
        // the view's first layer is not used here.
        at.layer = 0;
        z = region.z;
        depth = std::max(region.depth, 1);
    } else if (has_layers(target)) {
        at.layer = base_layer + std::uint32_t(region.z);
        at.layers = std::uint32_t(std::max(region.depth, 1));
    } else if (target == Target::array_1d) {
        // The layers of a 1D array are its rows, as the game counts them.
        at.layer = base_layer + std::uint32_t(region.y);
        at.layers = std::uint32_t(height);
        y = 0;
        height = 1;
    }
    // The image may hold fewer levels than the game's texture, because make_image() cuts the count
    // of a scaled one; such a level is refused here before its extent is asked for.
    if (at.level >= info.levels || at.layer + at.layers > info.layers)
        return std::nullopt;
    const VkExtent3D level = info.game_level_extent(at.level);
    if (std::uint32_t(region.x + region.width) > level.width ||
        std::uint32_t(y + height) > level.height || std::uint32_t(z + depth) > level.depth)
        return std::nullopt;
    at.offset = {region.x, y, z};
    at.extent = {std::uint32_t(region.width), std::uint32_t(height), std::uint32_t(depth)};
    // Partial blocks count in full: 10 texels across in 4 x 4 blocks of 16 bytes are 3 blocks, 48
    // bytes. Where the image has a fourth component, 10 texels of 4 bytes are 40 here and 30 in
    // the game's memory.
    at.row_bytes = std::uint64_t(divide_up(at.extent.width, info.block_width)) * info.texel_bytes;
    at.game_row_bytes = info.expand ? at.row_bytes / 4 * 3 : at.row_bytes;
    at.rows = divide_up(at.extent.height, info.block_height);
    at.slices = target == Target::tex_3d ? at.extent.depth : at.layers;
    return at;
}

// The game's strides, with 0 spelled out as tight. They hold for compressed formats (the distance
// between rows of blocks) and where a row's stride is no whole number of texels too: the game lays
// its rows there, and the OpenGL renderer reads them from there. Taking such rows as tight instead
// reads the padding between them as texels.
struct Strides {
    std::uint64_t row, slice;

    // slice is worked out from row, so row has to stay declared before it. A row stride alone is
    // enough: with 64 bytes between rows and 3 rows, the slices lie 192 bytes apart.
    Strides(const TexelBuffer& buffer, const Placement& at)
        : row(buffer.row_stride != 0 ? buffer.row_stride : at.game_row_bytes),
          slice(buffer.image_stride != 0 ? buffer.image_stride : row * at.rows) {}

    // From the first byte of the region to the last, and not one byte further.
    std::uint64_t span(const Placement& at) const {
        // For 2 slices 192 bytes apart, each of 3 rows 64 apart with 48 used: 192 + 2 x 64 + 48 =
        // 368, not 384. place() gives at least one row and one slice, which keeps the subtractions
        // from wrapping.
        return slice * (at.slices - 1) + row * (at.rows - 1) + at.game_row_bytes;
    }
};

// Leaves the row length and image height at 0, which Vulkan reads as tightly packed, the layout
// Placement describes. Depth callers replace the aspect mask afterwards, as a buffer copy takes
// one aspect at a time.
VkBufferImageCopy buffer_copy(const Image& image, const Placement& at, VkDeviceSize offset) {
    return {.bufferOffset = offset,
            .imageSubresource = {image.aspect(), at.level, at.layer, at.layers},
            .imageOffset = at.offset,
            .imageExtent = at.extent};
}

// Three components stored as four: the fourth is one, as the component type writes it.
Bytes expand(const PreparedLevel& piece, std::uint8_t expand) {
    // With one byte a component a texel grows from 3 to 4 bytes, with two from 6 to 8. The result
    // is tight, so the caller has to drop the source's row stride.
    const ExpandFill fill = expand_fill(expand);
    const std::size_t in_texel = 3u * fill.bytes, out_texel = 4u * fill.bytes;
    const std::size_t in_row = piece.row_stride != 0 ? piece.row_stride : piece.width * in_texel;
    const std::size_t rows = std::size_t(piece.height) * piece.depth;
    Bytes out(rows * piece.width * out_texel);
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint8_t* from = piece.data.data() + row * in_row;
        std::uint8_t* to = out.data() + row * piece.width * out_texel;
        // A row that does not lie wholly inside the data ends the copy, and the rows after it are
        // not filled from the source. Testing the end of the row's texels, not of its stride, lets
        // a last row without padding through.
        if (from + piece.width * in_texel > piece.data.data() + piece.data.size())
            break;
        for (std::uint32_t x = 0; x < piece.width; ++x) {
            std::memcpy(to + x * out_texel, from + x * in_texel, in_texel);
            std::memcpy(to + x * out_texel + in_texel, &fill.value, fill.bytes);
        }
    }
    return out;
}

// One row between the game's memory and the image's: as it is, or with the fourth component of
// each texel added (into the image) or dropped (out of it).
void row_into_image(std::uint8_t* to, const std::uint8_t* from, const Placement& at,
                    std::uint8_t expand_index) {
    if (expand_index == 0)
        return void(std::memcpy(to, from, at.row_bytes));
    const ExpandFill fill = expand_fill(expand_index);
    const std::size_t in_texel = 3u * fill.bytes, out_texel = 4u * fill.bytes;
    for (std::uint64_t x = 0; x < at.row_bytes / out_texel; ++x) {
        std::memcpy(to + x * out_texel, from + x * in_texel, in_texel);
        std::memcpy(to + x * out_texel + in_texel, &fill.value, fill.bytes);
    }
}

void row_out_of_image(std::uint8_t* to, const std::uint8_t* from, const Placement& at,
                      std::uint8_t expand_index) {
    if (expand_index == 0)
        return void(std::memcpy(to, from, at.row_bytes));
    const std::size_t in_texel = 3u * expand_fill(expand_index).bytes,
                      image_texel = in_texel / 3 * 4;
    for (std::uint64_t x = 0; x < at.row_bytes / image_texel; ++x)
        std::memcpy(to + x * in_texel, from + x * image_texel, in_texel);
}

// Depth with stencil as the game lays it out, one texel after the other: DEPTH24_STENCIL8 as a
// word with the depth in its high 24 bits and the stencil in its low 8; DEPTH32F_STENCIL8 as a
// float and a word whose low 8 bits are the stencil. Vulkan copies the two aspects apart: depth
// in four bytes a texel (24 bits in the low ones, or a float), stencil in one.
constexpr float unorm24_one = 16777215.0f;

// True for depth without stencil as well, since its 24 bits also sit elsewhere in the word than
// Vulkan copies them. has_stencil() is the narrower question, and decides whether a second region
// and one more byte a texel are needed.
bool converts_depth(const ImageInfo& info) { return info.game_depth != GameDepth::as_copied; }
bool has_stencil(const ImageInfo& info) {
    return info.game_depth == GameDepth::depth24_stencil8 ||
           info.game_depth == GameDepth::depth32f_stencil8;
}

// From the game's texels to the depth aspect as Vulkan copies it (four bytes a texel: 24 bits in
// the low ones, or a float) and the stencil aspect (a byte), and back.
void split_depth(const std::uint8_t* texels, std::size_t count, const ImageInfo& info,
                 std::uint8_t* depth, std::uint8_t* stencil) {
    // Told by the image's format, not the game's: format_support() may leave a 24-bit depth
    // texture with a float image, and its values then need a division as well as the shift.
    const bool unorm =
        info.format != VK_FORMAT_D32_SFLOAT && info.format != VK_FORMAT_D32_SFLOAT_S8_UINT;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t out = 0;
        // The float's bits are passed on unchanged. The stencil pointer is written without a test
        // here, so a caller with this format has to supply it; has_stencil() is true for it.
        if (info.game_depth == GameDepth::depth32f_stencil8) {
            out = load<std::uint32_t>(texels + 8 * i);
            stencil[i] = texels[8 * i + 4];
        } else {
            const std::uint32_t word = load<std::uint32_t>(texels + 4 * i);
            if (stencil)
                stencil[i] = std::uint8_t(word);
            // Word 0xFFFFFF80 has stencil 0x80 and depth 0xFFFFFF, which is handed over as that
            // integer or, for a float image, as 1.0.
            out = unorm ? word >> 8 : std::bit_cast<std::uint32_t>(float(word >> 8) / unorm24_one);
        }
        std::memcpy(depth + 4 * i, &out, 4);
    }
}

void join_depth(const std::uint8_t* depth, const std::uint8_t* stencil, std::size_t count,
                const ImageInfo& info, std::uint8_t* texels) {
    const bool unorm =
        info.format != VK_FORMAT_D32_SFLOAT && info.format != VK_FORMAT_D32_SFLOAT_S8_UINT;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t in = load<std::uint32_t>(depth + 4 * i);
        if (info.game_depth == GameDepth::depth32f_stencil8) {
            const std::uint32_t second = stencil[i];
            std::memcpy(texels + 8 * i, &in, 4);
            std::memcpy(texels + 8 * i + 4, &second, 4);
            continue;
        }
        // The mask is needed because Vulkan leaves the top byte of a copied 24-bit depth
        // undefined. A float is clamped first, so that the result fits 24 bits. Depth 0.5 rounds
        // to 0x800000, and without stencil the word becomes 0x80000080.
        const std::uint32_t depth24 =
            unorm ? in & 0xFFFFFF
                  : std::uint32_t(std::lround(std::clamp(std::bit_cast<float>(in), 0.0f, 1.0f) *
                                              unorm24_one));
        // Without stencil the word is a 32-bit fraction: its low byte repeats the high one.
        const std::uint32_t word = depth24 << 8 | (stencil ? stencil[i] : depth24 >> 16);
        std::memcpy(texels + 4 * i, &word, 4);
    }
}

// The alpha bit of 16-bit texels whose format has none: what the game's format reads as.
void set_alpha_bits(std::uint8_t* row, const Placement& at) {
    // The texels are little-endian, so bit 0 of the first byte is the lowest bit of the 16-bit
    // word. Padding after the row's own bytes is not touched.
    for (std::uint64_t x = 0; x + 2 <= at.game_row_bytes; x += 2)
        row[x] |= 1;
}

// Returns a second reference, in spite of the name: the attachment keeps its own until the caller
// resets it. The caller's copy is what keeps the image alive after that.
std::shared_ptr<Image> take_image(nvn_texture& texture) {
    TextureImage* attached = texture.attachment.get<TextureImage>();
    return attached ? attached->image : nullptr;
}

// Whether the game's memory holds the whole texture: at an address, inside its memory pool.
bool memory_readable(const nvn_texture& texture) {
    const UploadPlan plan(texture.description.shape());
    std::uint64_t end = 0;
    for (std::uint64_t index = 0; index < plan.piece_count(); ++index)
        end = std::max(end, plan.piece(index).end());
    return texture_bytes(texture, end).has_value();
}

void report_unreadable(const TextureDescription& d) {
    static LimitedLog unreadable(20);
    unreadable.print(
        "nvn_vk: texture %dx%d format 0x%x: its memory is not readable; not uploaded\n", d.width,
        d.height, d.format);
}

}  // namespace

bool device_can_hold(const Device& device, const VulkanFormat& format) {
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                            VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    return (device.format_properties(format.format).optimalTilingFeatures & needed) == needed;
}

// BC3 for decoded ASTC is on unless its variable holds something other than 1; the test switches
// need a value to come on. The preparation settings are not set here; where they are empty, the
// constructor reads them from the environment.
TextureSettings TextureSettings::from_environment(bool bc7_textures) {
    TextureSettings settings;
    settings.astc_to_bc3 = env::integer("KS_VK_ASTC_BC").value_or(1) == 1;
    settings.no_24_bit_depth = env::integer("KS_VK_TEST").value_or(0) & test_no_24_bit_depth;
    settings.bc7_textures = bc7_textures;
    settings.target_log = env::is_set("KS_VK_RTLOG");
    settings.clear_last = env::integer("KS_VK_CLEARLAST").value_or(0) != 0;
    settings.alternate_clusters = env::integer("KS_VK_CUTC_ALT").value_or(0) != 0;
    if (const auto frames = env::text("KS_VK_FRAMELOG"))
        settings.upload_log = parse_frame_range(*frames);
    return settings;
}

FormatSupport format_support(const Device& device, const TextureSettings& settings) {
    const auto depth_attachment = [&](VkFormat format) {
        return (device.format_properties(format).optimalTilingFeatures &
                VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
    };
    FormatSupport support{
        .astc = device.features().core.features.textureCompressionASTC_LDR == VK_TRUE,
        .d24 = depth_attachment(VK_FORMAT_X8_D24_UNORM_PACK32),
        .d24_s8 = depth_attachment(VK_FORMAT_D24_UNORM_S8_UINT),
        .astc_to_bc3 = settings.astc_to_bc3,
        .rgba4 = device_can_hold(device, {VK_FORMAT_R4G4B4A4_UNORM_PACK16})};
    if (settings.no_24_bit_depth) {
        core::console_write(
            "nvn_vk: TEST (KS_VK_TEST bit 8): 24-bit depth formats not used: D32_SFLOAT / "
            "D32_SFLOAT_S8 as on a GPU without them\n");
        support.d24 = support.d24_s8 = false;
    }
    return support;
}

// Builds the image's description at the game's size; make_image() applies the scale afterwards.
// The format passed in is the one chosen for the device and may differ from the game's, so sizes
// in bytes come from the chosen format when the texels are decoded and from the game's format
// otherwise.
ImageInfo texture_image_info(const Device& device, const TextureDescription& d,
                             const VulkanFormat& format) {
    const texture::Shape shape = d.shape();
    // An unknown format falls back on the description of format 37. The argument of value_or() is
    // evaluated on each call, so that entry has to exist in the table.
    const texture::nvn_format_desc described =
        texture::nvn_format_info(d.format).value_or(*texture::nvn_format_info(37));
    ImageInfo info;
    info.format = format.format;
    info.expand = format.expand;
    info.decode = format.decode;
    info.red_blue_swapped = format.red_blue_swapped;
    info.opaque = format.opaque;
    constexpr std::uint32_t depth24 = 51, depth24_stencil8 = 53, depth32f_stencil8 = 54;
    info.game_depth = d.format == depth24             ? GameDepth::depth24
                      : d.format == depth24_stencil8  ? GameDepth::depth24_stencil8
                      : d.format == depth32f_stencil8 ? GameDepth::depth32f_stencil8
                                                      : GameDepth::as_copied;
    // Decoded texels no longer have the game's block shape: they are 16-byte blocks of 4 x 4, or
    // 4-byte texels.
    if (format.decode && is_block_compressed(format.format)) {
        info.texel_bytes = 16;
        info.block_width = info.block_height = 4;
    } else if (format.decode) {
        info.texel_bytes = 4;
    } else {
        // Widening takes 12 bytes to 16 (12 x 4 / 3); without it the factor is 3 / 3 and the size
        // stays. Multiplying before dividing keeps the integers exact.
        info.texel_bytes = described.block_bytes * (format.expand ? 4 : 3) / 3;
        info.block_width = described.block_width;
        info.block_height = described.block_height;
    }

    const std::uint32_t width = std::uint32_t(std::max(d.width, 1));
    const std::uint32_t height = std::uint32_t(std::max(d.height, 1));
    info.samples = VkSampleCountFlagBits(std::max(d.samples, 1));
    info.levels = texture::nvn_texture_level_count(shape);
    info.layers = texture::nvn_texture_layer_count(shape);
    switch (d.target) {
    case Target::tex_1d:
    case Target::array_1d:
        info.type = VK_IMAGE_TYPE_1D;
        info.extent = {width, 1, 1};
        break;
    case Target::tex_3d:
        info.type = VK_IMAGE_TYPE_3D;
        info.extent = {width, height, std::uint32_t(std::max(d.depth, 1))};
        info.layers = 1;
        break;
    default: info.extent = {width, height, 1};
    }

    const VkImageAspectFlags aspect = aspect_of(format.format);
    const VkFormatFeatureFlags features =
        device.format_properties(format.format).optimalTilingFeatures;
    const bool colour = aspect == VK_IMAGE_ASPECT_COLOR_BIT;
    // Compressed and decoded images are left without the attachment usage. Several later choices
    // hang on it: the clear in make_image(), the scale in scale_for() and the storage usage below.
    const bool attachable = colour && !is_block_compressed(format.format) && !format.decode &&
                            (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
    if (attachable)
        info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (!colour)
        info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (attachable && info.samples == VK_SAMPLE_COUNT_1_BIT &&
        (features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
        info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    if (colour)
        info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // A slice of a volume is drawn into through a 2D view of it.
    if (attachable && info.type == VK_IMAGE_TYPE_3D)
        info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    // These are Vulkan's conditions for the flag: 2D, square, six layers or more, one sample.
    // Without the flag no cube view can be made of the image.
    if (info.type == VK_IMAGE_TYPE_2D && width == height && info.layers >= cube_faces &&
        info.samples == VK_SAMPLE_COUNT_1_BIT)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    return info;
}

Textures::Textures(const Device& device, Allocator& allocator, CommandStream& stream,
                   StreamRing& ring, Framebuffers& framebuffers, TextureSettings settings)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      ring_(ring),
      framebuffers_(framebuffers),
      settings_(settings),
      support_(format_support(device, settings)),
      preparer_(prompts_, settings.preparation
                              ? *settings.preparation
                              : PreparationSettings::from_environment(settings.bc7_textures)) {}

// The attachments hang on the game's texture records, which this object does not own, so letting
// the set of live textures go would not free the images.
Textures::~Textures() {
    // Images that are still listed go before the device does.
    for (nvn_texture* texture : live_)
        texture->attachment.reset();
}

// Sorts the textures by whether they are known as window textures; without the callback they go to
// the HUD list. The lists hold bare addresses, which finalize() takes out again. Being listed does
// not change an existing image: scale_for() looks at the lists when an image is made or remade.
void Textures::note_window_list(std::span<nvn_texture* const> textures) {
    for (const nvn_texture* texture : textures) {
        if (!texture)
            continue;
        const bool known = window_texture_ && window_texture_(texture);
        auto& list = known ? lists_.window : lists_.hud;
        if (list.size() < presented_kept)
            list.insert(texture);
    }
}

std::size_t Textures::live_views() const {
    std::size_t views = 0;
    for (const nvn_texture* texture : live_)
        if (const Image* image = image_of(*texture))
            views += image->view_count();
    return views;
}

Image* Textures::image_of(const nvn_texture& texture) {
    const TextureImage* attached = texture.attachment.get<TextureImage>();
    return attached ? attached->image.get() : nullptr;
}

// The order matters. The format is settled first, with the pack's say, because the byte sizes
// depend on it; the scale comes next, because it reads the usage flags and the game-size extent;
// the clear needs the finished image. Callers come here when the texture has no image attached.
Image& Textures::make_image(nvn_texture& texture) {
    const TextureDescription& d = texture.description;
    const TextureFormat chosen = texture_format(
        d.format, texture::nvn_format_info(d.format).has_value(), support_,
        [&](const VulkanFormat& format) { return device_can_hold(device_, format); });
    TextureDescription described = d;
    if (chosen.stand_in) {
        missing(fmt::format("texture format 0x{:x}", d.format));
        described.format = chosen.described_as;
    }
    const VulkanFormat format = packed_format(texture, chosen.format);
    ImageInfo info = texture_image_info(device_, described, format);
    info.bc7 =
        format.format == VK_FORMAT_BC7_UNORM_BLOCK || format.format == VK_FORMAT_BC7_SRGB_BLOCK;
    info.stand_in = chosen.stand_in;
    if (const ImageScale scale = scale_for(texture, info); scale.scaled) {
        // The game's size is saved before the extent is replaced, and remake() goes back to it.
        // From 1280 x 720 at factor 1.5 the extent becomes 1920 x 1080 while info.game stays 1280
        // x 720.
        info.game = {info.extent.width, info.extent.height};
        info.scale = scale;
        info.extent = {scale.width, scale.height, 1};
        info.levels = levels_of(info.levels, scale.width, scale.height);
        ++counters_.scaled_images;
        counters_.scaled_bytes += std::uint64_t{scale.width} * scale.height * info.texel_bytes;
    }
    if (settings_.target_log)
        log_target(d, info);
    auto image = std::make_shared<Image>(device_, allocator_, info, &framebuffers_,
                                         TextureOrigin{d.format, std::uint32_t(d.target)});
    image->watch_passes(stream_);
    texture.attachment.ensure<TextureImage>().image = image;
    live_.insert(&texture);
    ++counters_.images;
    if (d.format < counters_.images_by_format.size())
        ++counters_.images_by_format[d.format];

    // What may be drawn into starts cleared, as the game's memory does not describe it.
    const bool target = info.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // Recorded outside a pass, as Vulkan allows no image clear inside one. An upload from ensure()
    // is recorded after it and replaces the zeros where the memory does hold texels.
    if (target && info.samples == VK_SAMPLE_COUNT_1_BIT)
        clear_image(stream_.outside_pass(), *image);
    return *image;
}

// Sets the whole image to zero, levels and layers included; depth becomes 0.0, not 1.0, and
// stencil 0. The command buffer must not be inside a render pass, and the image is left as a
// transfer destination.
void Textures::clear_image(VkCommandBuffer cmd, Image& image) {
    image.barrier(cmd, ImageLayout::transfer_destination);
    const VkImageSubresourceRange all{image.aspect(), 0, VK_REMAINING_MIP_LEVELS, 0,
                                      VK_REMAINING_ARRAY_LAYERS};
    if (image.aspect() == VK_IMAGE_ASPECT_COLOR_BIT) {
        const VkClearColorValue zero{};
        device_.calls().vkCmdClearColorImage(cmd, image.handle(),
                                             VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    } else {
        const VkClearDepthStencilValue zero{};
        device_.calls().vkCmdClearDepthStencilImage(
            cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all);
    }
}

// "FRU": an upload in the frames of KS_VK_FRAMELOG.
void Textures::log_upload(const nvn_texture& texture, const Image& image,
                          std::chrono::steady_clock::time_point start) {
    if (!settings_.upload_log || !position_)
        return;
    const DrawPosition at = position_();
    if (!settings_.upload_log->holds(at.frame))
        return;
    const TextureDescription& d = texture.description;
    core::console_write(fmt::format(
        "FRU f{} upload {} fmt 0x{:x} {}x{} levels {} decode {} mem {} draw {} {:.2f} ms\n",
        at.frame, static_cast<const void*>(&texture), d.format, d.width, d.height,
        image.info().levels, int(image.info().decode),
        reinterpret_cast<const void*>(texture.data_address()), at.draw,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count()));
}

// Once for each kind of 2D target, up to a limit: what was made and at which size.
void Textures::log_target(const TextureDescription& d, const ImageInfo& info) {
    constexpr std::size_t most_kinds = 512;
    const bool drawable = info.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                        VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    if ((d.target != Target::tex_2d && d.target != Target::array_2d &&
         d.target != Target::multisample_2d) ||
        info.decode || !drawable || logged_targets_.size() >= most_kinds)
        return;
    // The key leaves out target, samples and levels, so images that differ in those alone share
    // the first one's line. insert() reports a repeat, which makes the set both the filter and the
    // count for the limit.
    const std::array<std::uint32_t, 5> kind = {std::uint32_t(d.width), std::uint32_t(d.height),
                                               d.format, info.layers, d.flags};
    if (!logged_targets_.insert(kind).second)
        return;
    core::buffered_printf(
        "nvn_vk_rt: TEST: image %dx%d format 0x%x target %d layers %d levels %d samples %d flags "
        "0x%x -> %s (frame %lld)\n",
        d.width, d.height, d.format, int(d.target), info.layers, info.levels, int(info.samples),
        d.flags, info.scale.scaled ? "scaled" : "game size",
        static_cast<long long>(nvn_frame_number()));
}

// Textures decoded to BC3 ask the texture pack first: it may hold them as BC7, or leave room to
// keep them decoded as RGBA8.
VulkanFormat Textures::packed_format(const nvn_texture& texture, VulkanFormat format) {
    // Other formats pass through without asking the pack. The decode flag stays set for what the
    // pack returns, so that upload() still takes the preparer's path and picks the mode from the
    // format chosen here.
    const bool to_bc3 = format.decode && (format.format == VK_FORMAT_BC3_UNORM_BLOCK ||
                                          format.format == VK_FORMAT_BC3_SRGB_BLOCK);
    if (!to_bc3)
        return format;
    const bool srgb = format.format == VK_FORMAT_BC3_SRGB_BLOCK;
    switch (preparer_.pack_lookup(texture)) {
    case UploadMode::rgba8:
        format.format = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
        break;
    case UploadMode::bc7:
        if (device_can_hold(device_, {VK_FORMAT_BC7_UNORM_BLOCK}))
            format.format = srgb ? VK_FORMAT_BC7_SRGB_BLOCK : VK_FORMAT_BC7_UNORM_BLOCK;
        break;
    default: break;
    }
    return format;
}

// info has to carry the game's size and the final usage flags: make_image() calls this before it
// replaces the extent, and remake() puts the game's extent back first.
ImageScale Textures::scale_for(const nvn_texture& texture, const ImageInfo& info) const {
    const TextureDescription& d = texture.description;
    const bool colour = aspect_of(info.format) == VK_IMAGE_ASPECT_COLOR_BIT;
    ScaleCandidate candidate{
        .target = d.target,
        .width = info.extent.width,
        .height = info.extent.height,
        .layers = info.layers,
        .decoded = info.decode || info.stand_in || d.packaged_data != 0,
        .depth_or_stencil = !colour,
        .drawable_colour = colour && (info.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0,
        .window_texture =
            lists_.window.contains(&texture) || (window_texture_ && window_texture_(&texture)),
        .hud = lists_.hud.contains(&texture),
        .never_scaled = lists_.never_scaled.contains(&texture),
        .follows_output = lists_.output.contains(&texture)};
    // Blits carry the texels between the game's size and the image's: a format without them
    // stays at the game's size rather than lose what the game writes into it.
    if (!can_blit(device_, info.format))
        candidate.never_scaled = true;
    return scale_of(candidate, scale_);
}

// Makes a single-level 2D image of the same format for the transfers being recorded. It is handed
// to the stream's retire before use, so the reference is good for the current commands and must
// not be kept. The flags are cleared because those of the model, cube compatibility for one, need
// not hold for one layer.
Image& Textures::temporary_image(const Image& like, std::uint32_t width, std::uint32_t height) {
    ImageInfo info = like.info();
    info.type = VK_IMAGE_TYPE_2D;
    info.extent = {width, height, 1};
    info.levels = info.layers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.flags = 0;
    info.scale = {};
    auto image = std::make_shared<Image>(device_, allocator_, info);
    image->watch_passes(stream_);
    Image& made = *image;
    stream_.retire([image = std::move(image)]() mutable { image.reset(); });
    return made;
}

// Brings a piece in the game's size into a scaled image. A buffer copy cannot resize, so the
// texels go into a temporary image first and are blitted from there. at and size are texels of the
// given level; row_length is in texels too, with 0 for tight rows.
void Textures::upload_scaled(Image& image, std::uint32_t level, std::uint32_t layer,
                             VkDeviceSize offset, std::uint32_t row_length, VkOffset2D at,
                             VkExtent2D size) {
    const ImageInfo& info = image.info();
    if (!can_blit(device_, info.format))
        return missing(
            "resolution scale: an upload into a scaled texture whose format cannot be "
            "blitted");
    const VkExtent3D scaled = info.level_extent(level);
    // Both edges are scaled, not the width, so that bands meet: at factor 1.5 rows 0 to 256 fill 0
    // to 384, and the next band starts at 384.
    const VkOffset3D from{ImageScale::at(at.x, info.scale.x, scaled.width),
                          ImageScale::at(at.y, info.scale.y, scaled.height), 0};
    const VkOffset3D to{
        ImageScale::at(at.x + std::int32_t(size.width), info.scale.x, scaled.width),
        ImageScale::at(at.y + std::int32_t(size.height), info.scale.y, scaled.height), 1};
    // A small piece can vanish when the scale is below 1: at 0.25 the texel from 2 to 3 becomes 1
    // to 1. Nothing is recorded for it.
    if (from.x >= to.x || from.y >= to.y)
        return;
    Image& piece = temporary_image(image, size.width, size.height);
    VkCommandBuffer cmd = stream_.outside_pass();
    piece.change_layout(cmd, ImageLayout::transfer_destination);
    const VkBufferImageCopy copy{.bufferOffset = offset,
                                 .bufferRowLength = row_length,
                                 .imageSubresource = {piece.aspect(), 0, 0, 1},
                                 .imageExtent = {size.width, size.height, 1}};
    device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), piece.handle(),
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    piece.change_layout(cmd, ImageLayout::transfer_source);
    image.barrier(cmd, ImageLayout::transfer_destination);
    const VkImageBlit blit{
        .srcSubresource = {piece.aspect(), 0, 0, 1},
        .srcOffsets = {{0, 0, 0}, {std::int32_t(size.width), std::int32_t(size.height), 1}},
        .dstSubresource = {image.aspect(), level, layer, 1},
        .dstOffsets = {from, to}};
    image_blit(cmd, device_, piece, image, blit, blit_filter(device_, info.format));
}

// Records the copy of a region in the game's size into a buffer, from offset 0, layer after layer.
// It leaves the image as a transfer source, so callers note the layout before and restore it.
// False means that nothing was copied. The texels are there once the commands have run.
bool Textures::copy_out(VkCommandBuffer cmd, Image& image, std::uint32_t level, std::uint32_t layer,
                        std::uint32_t layers, VkOffset3D offset, VkExtent3D extent, VkBuffer buffer,
                        std::uint32_t row_length) {
    const ImageInfo& info = image.info();
    // The depth of a depth-stencil image comes alone.
    const VkImageAspectFlags aspect = image.aspect() & VK_IMAGE_ASPECT_DEPTH_BIT
                                          ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                          : image.aspect();
    image.change_layout(cmd, ImageLayout::transfer_source);
    if (!info.scale.scaled) {
        const VkBufferImageCopy region{.bufferRowLength = row_length,
                                       .imageSubresource = {aspect, level, layer, layers},
                                       .imageOffset = offset,
                                       .imageExtent = extent};
        device_.calls().vkCmdCopyImageToBuffer(
            cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
        return true;
    }
    if (!can_blit(device_, info.format)) {
        missing(
            "resolution scale: ReadTexels / CopyTextureToBuffer of a scaled texture whose "
            "format cannot be blitted");
        return false;
    }
    const VkExtent3D scaled = info.level_extent(level);
    // Unlike an upload, a read has to fill its part of the buffer, so an edge pair that rounds to
    // nothing is widened: at 0.25 the texel from 2 to 3 gives 1 and 1, which becomes 1 to 2. At
    // the far border the low edge steps back to stay inside.
    const auto edge = [](std::int32_t from, std::int32_t to, float factor, std::uint32_t limit) {
        std::int32_t low = ImageScale::at(from, factor, limit),
                     high = ImageScale::at(to, factor, limit);
        // At least one texel, inside the level.
        if (high <= low) {
            low = std::min(low, std::int32_t(limit) - 1);
            high = low + 1;
        }
        return std::pair(low, high);
    };
    const auto [x0, x1] =
        edge(offset.x, offset.x + std::int32_t(extent.width), info.scale.x, scaled.width);
    const auto [y0, y1] =
        edge(offset.y, offset.y + std::int32_t(extent.height), info.scale.y, scaled.height);
    // max() covers a row length of 0, which means the width. Two layers of 64 x 32 with 4-byte
    // texels then start at 0 and 8192.
    const VkDeviceSize slice =
        VkDeviceSize{std::max(row_length, extent.width)} * extent.height * info.texel_bytes;
    for (std::uint32_t i = 0; i < layers; ++i) {
        Image& down = temporary_image(image, extent.width, extent.height);
        down.change_layout(cmd, ImageLayout::transfer_destination);
        const VkImageBlit blit{
            .srcSubresource = {image.aspect(), level, layer + i, 1},
            .srcOffsets = {{x0, y0, 0}, {x1, y1, 1}},
            .dstSubresource = {down.aspect(), 0, 0, 1},
            .dstOffsets = {{0, 0, 0},
                           {std::int32_t(extent.width), std::int32_t(extent.height), 1}}};
        image_blit(cmd, device_, image, down, blit, blit_filter(device_, info.format));
        down.change_layout(cmd, ImageLayout::transfer_source);
        const VkBufferImageCopy region{.bufferOffset = slice * i,
                                       .bufferRowLength = row_length,
                                       .imageSubresource = {aspect, 0, 0, 1},
                                       .imageExtent = extent};
        device_.calls().vkCmdCopyImageToBuffer(
            cmd, down.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    }
    return true;
}

// Null for a texture that is not live and for buffer textures. With upload false the image is made
// but the game's memory is not looked at; upload_now() uses this. A texture whose image was
// retired gets a new one here.
Image* Textures::ensure(nvn_texture& texture, bool upload) {
    if (!is_live(&texture) || texture.description.target == Target::buffer)
        return nullptr;
    Image* image = image_of(texture);
    const bool made = !image;
    std::optional<std::chrono::steady_clock::time_point> start;
    if (made) {
        start = std::chrono::steady_clock::now();
        image = &make_image(texture);
    }
    if (upload && texture.data_address() != 0 && detector_.changed(texture)) {
        if (!start)
            start = std::chrono::steady_clock::now();
        this->upload(texture, *image);
    }
    if (start) {
        ++counters_.made_or_read;
        counters_.made_or_read_time += std::chrono::steady_clock::now() - *start;
    }
    // The test of what uploads bring: a drawable colour image starts cleared whatever the game
    // wrote into its memory.
    const ImageInfo& info = image->info();
    // Has to follow the upload, whose texels it overwrites. It applies to the call that made the
    // image; later uploads keep what they bring.
    if (made && settings_.clear_last && (info.usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) &&
        info.samples == VK_SAMPLE_COUNT_1_BIT)
        clear_image(stream_.outside_pass(), *image);
    return image;
}

// Makes the same choice as make_image() but without the texture pack, so for a texture the pack
// holds as BC7 or RGBA8 it still names the format chosen without it. VK_FORMAT_UNDEFINED tells the
// caller that the texels are not decoded on the CPU.
VkFormat Textures::conversion_format(const nvn_texture& texture) const {
    const std::uint32_t format = texture.description.format;
    const VulkanFormat chosen =
        texture_format(format, texture::nvn_format_info(format).has_value(), support_,
                       [&](const VulkanFormat& held) { return device_can_hold(device_, held); })
            .format;
    return chosen.decode ? chosen.format : VK_FORMAT_UNDEFINED;
}

void Textures::upload_now(nvn_texture& texture) {
    // ensure() runs without its own upload, since the one below follows whatever the detector
    // would say, and the texels could otherwise go up twice.
    if (Image* image = ensure(texture, false); image && texture.data_address() != 0)
        upload(texture, *image);
}

// Swizzled texels that need no conversion go the short way through upload_raw(). The rest pass
// through the preparer, which calls back with one prepared piece at a time; the callback widens,
// splits or blits the piece as the image needs and records its copy.
void Textures::upload(nvn_texture& texture, Image& image) {
    const auto start = std::chrono::steady_clock::now();
    const ImageInfo& info = image.info();
    const TextureDescription& d = texture.description;
    static LimitedLog not_prepared(20), unsupported(5);
    if (info.stand_in)
        return;  // reported as missing when it was made
    const bool depth_stencil = converts_depth(info);
    if (info.samples != VK_SAMPLE_COUNT_1_BIT || (depth_stencil && info.scale.scaled)) {
        // Texels of several samples cannot be copied in, nor converted depth blitted.
        unsupported.print("nvn_vk: texture %dx%d format 0x%x: not uploaded (%s)\n", d.width,
                          d.height, d.format,
                          info.samples != VK_SAMPLE_COUNT_1_BIT ? "multisample" : "scaled depth");
        return;
    }
    // A prompt atlas goes to the preparer even when its format is plain, and linear textures are
    // no case for the deswizzling in upload_raw().
    if (!info.decode && !info.expand && !d.linear() && !depth_stencil &&
        tracking_of(texture).prompt_atlas == 0) {
        upload_raw(texture, image);
        return log_upload(texture, image, start);
    }
    const UploadMode mode = !info.decode                       ? UploadMode::raw
                            : info.bc7                         ? UploadMode::bc7
                            : is_block_compressed(info.format) ? UploadMode::bc3
                                                               : UploadMode::rgba8;
    // The barrier goes before the first copy and is not repeated for the pieces after it. Scaled
    // pieces leave the flag alone, since upload_scaled() records its own.
    bool first = true;
    const Result<> prepared = preparer_.prepare(texture, mode, [&](const PreparedLevel& piece) {
        // A scaled image may keep fewer levels than the texture has; pieces without a place in the
        // image are dropped. A 3D image has one layer, so the layer test does not apply to it.
        if (piece.level >= info.levels ||
            (info.type != VK_IMAGE_TYPE_3D && piece.layer >= info.layers))
            return;
        if (depth_stencil) {
            if (first)
                image.barrier(stream_.outside_pass(), ImageLayout::transfer_destination);
            first = false;
            return upload_depth_stencil(image, piece);
        }
        Bytes expanded;
        ByteView data = piece.data;
        std::uint64_t row_stride = piece.row_stride;
        if (info.expand && piece.mode == UploadMode::raw) {
            expanded = expand(piece, info.expand);
            data = expanded;
            row_stride = 0;
        }
        const RingSlice slice = ring_.put(std::as_bytes(std::span(data.data(), data.size())));
        counters_.uploaded_bytes += data.size();
        // Vulkan wants the row length in texels: a stride of 512 bytes with 16-byte blocks 4
        // texels wide is 512 / 16 x 4 = 128. A stride of 0 stays 0 and means tight.
        if (info.scale.scaled) {
            return upload_scaled(image, piece.level, piece.layer, slice.offset,
                                 std::uint32_t(row_stride / info.texel_bytes * info.block_width),
                                 {0, 0}, {piece.width, piece.height});
        }
        VkCommandBuffer cmd = stream_.outside_pass();
        if (first)
            image.barrier(cmd, ImageLayout::transfer_destination);
        first = false;
        const bool three_d = info.type == VK_IMAGE_TYPE_3D;
        const VkBufferImageCopy region{
            .bufferOffset = slice.offset,
            .bufferRowLength = std::uint32_t(row_stride / info.texel_bytes * info.block_width),
            .imageSubresource = {image.aspect(), piece.level, three_d ? 0 : piece.layer, 1},
            .imageExtent = {piece.width, info.type == VK_IMAGE_TYPE_1D ? 1 : piece.height,
                            three_d ? piece.depth : 1}};
        device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), image.handle(),
                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    });
    ++counters_.uploads;
    counters_.scaled_uploads += image.info().scale.scaled;
    log_upload(texture, image, start);
    if (!prepared && !memory_readable(texture))
        report_unreadable(d);
    else if (!prepared)
        not_prepared.print("nvn_vk: texture %dx%d format 0x%x: %s; not uploaded\n", d.width,
                           d.height, d.format, prepared.error().c_str());
}

// One level and layer of depth with stencil: both aspects from the ring, each in its own region.
void Textures::upload_depth_stencil(Image& image, const PreparedLevel& piece) {
    // The caller has put the image into the transfer layout, once for its pieces. Vulkan copies
    // the two aspects from separate places, so each gets its own stretch of the ring, filled row
    // by row from the game's interleaved texels.
    const ImageInfo& info = image.info();
    const std::size_t texel = info.texel_bytes;
    const std::size_t row = std::size_t(piece.width) * texel;
    const std::size_t stride = piece.row_stride != 0 ? piece.row_stride : row;
    const std::size_t rows = std::size_t(piece.height) * piece.depth;
    // The last row needs its texels but no padding: 3 rows of 100 bytes, 128 apart, need 2 x 128 +
    // 100 = 356 bytes. A shorter piece is dropped, which keeps the loop inside the data.
    if (rows == 0 || piece.data.size() < stride * (rows - 1) + row)
        return;
    const std::size_t count = std::size_t(piece.width) * rows;
    const RingSlice depth = ring_.put({}, count * 4);
    const std::optional<RingSlice> stencil =
        has_stencil(info) ? std::optional(ring_.put({}, count)) : std::nullopt;
    for (std::size_t y = 0; y < rows; ++y) {
        split_depth(
            piece.data.data() + y * stride, piece.width, info,
            reinterpret_cast<std::uint8_t*>(depth.mapped) + y * piece.width * 4,
            stencil ? reinterpret_cast<std::uint8_t*>(stencil->mapped) + y * piece.width : nullptr);
    }
    const bool three_d = info.type == VK_IMAGE_TYPE_3D;
    VkBufferImageCopy regions[2];
    for (int i = 0; i < 2; ++i) {
        regions[i] = {.bufferOffset = i == 0    ? depth.offset
                                      : stencil ? stencil->offset
                                                : 0,
                      .imageSubresource = {i == 0 ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                  : VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT),
                                           piece.level, three_d ? 0 : piece.layer, 1},
                      .imageExtent = {piece.width, info.type == VK_IMAGE_TYPE_1D ? 1 : piece.height,
                                      three_d ? piece.depth : 1}};
    }
    device_.calls().vkCmdCopyBufferToImage(stream_.outside_pass(), ring_.buffer().handle(),
                                           image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                           stencil ? 2 : 1, regions);
    counters_.uploaded_bytes += count * (stencil ? 5 : 4);
}

namespace {

constexpr std::uint64_t band_threshold = 16 << 20;
constexpr std::uint64_t band_bytes = 4 << 20;

// Rows of blocks in a band: whole layout blocks of GOBs, about `band_bytes` of them.
std::uint32_t band_rows_for(const UploadPiece& piece) {
    // A band has to end where a row of layout blocks ends, otherwise its texels would not lie in
    // one stretch of the game's memory. With 128 rows to a block and 16384 bytes to a row, a block
    // row is 2 MB, so a band takes two, 256 rows. A block row above 4 MB still gives a band of
    // one.
    const std::uint32_t block_rows = texture::gob_rows << piece.block_height_log2;
    const std::uint64_t per_block_row = piece.row_bytes * block_rows;
    return block_rows * std::uint32_t(std::max<std::uint64_t>(band_bytes / per_block_row, 1));
}

}  // namespace

// Deswizzled straight into the stream ring: the texels are copied once on the CPU.
void Textures::upload_raw(nvn_texture& texture, Image& image) {
    // Walks the plan's pieces, checks that the game's memory reaches the end of the piece and
    // deswizzles it. The barrier is recorded once, ahead of the copies. Memory that cannot be read
    // ends the upload at that piece; copies recorded before it stay.
    const ImageInfo& info = image.info();
    const UploadPlan plan(texture.description.shape());
    VkCommandBuffer cmd = stream_.outside_pass();
    image.barrier(cmd, ImageLayout::transfer_destination);
    ++counters_.uploads;
    counters_.scaled_uploads += image.info().scale.scaled;
    for (std::uint64_t index = 0; index < plan.piece_count(); ++index) {
        const UploadPiece piece = plan.piece(index);
        if (piece.level >= info.levels || piece.layer >= info.layers)
            continue;
        const std::optional<ByteView> guest = texture_bytes(texture, piece.end());
        if (!guest)
            return report_unreadable(texture.description);
        // A large level goes in bands of rows, each submitted once it is in the ring, so that
        // the GPU copies one while the CPU deswizzles the next.
        const bool bands = piece.slices == 1 && piece.tight_size() >= band_threshold;
        const std::uint32_t band_rows =
            bands ? band_rows_for(piece) : std::max<std::uint32_t>(piece.rows, 1);
        for (std::uint32_t first = 0; first < piece.rows; first += band_rows) {
            texture::Surface band = piece;
            band.rows = std::min(band_rows, piece.rows - first);
            // first is a multiple of the rows in a layout block, so the blocks above the band are
            // complete and take first x gobs_across x gob_width bytes. In the middle of a block
            // this product would not give the row's address.
            const std::uint64_t from =
                piece.start + std::uint64_t{first} * piece.gobs_across() * texture::gob_width;
            const RingSlice slice = ring_.put({}, band.tight_size());
            texture::tex_level_unswizzle(band, guest->data() + from,
                                         reinterpret_cast<std::uint8_t*>(slice.mapped));
            const bool three_d = info.type == VK_IMAGE_TYPE_3D;
            // From rows of blocks to texels: row 64 of 4 x 4 blocks is texel row 256.
            const std::uint32_t y = first * info.block_height;
            if (info.scale.scaled) {
                upload_scaled(
                    image, piece.level, piece.layer, slice.offset, 0, {0, std::int32_t(y)},
                    {piece.width, std::min(band.rows * info.block_height, piece.height - y)});
                if (bands)
                    stream_.submit();
                continue;
            }
            // The last row of blocks may hang over the level's edge, and the copy must stop at it:
            // 3 rows of 4 for a height of 10 give 12, cut to 10.
            const VkBufferImageCopy region{
                .bufferOffset = slice.offset,
                .imageSubresource = {image.aspect(), piece.level, three_d ? 0 : piece.layer, 1},
                .imageOffset = {0, std::int32_t(y), 0},
                .imageExtent = {piece.width,
                                info.type == VK_IMAGE_TYPE_1D
                                    ? 1
                                    : std::min(band.rows * info.block_height, piece.height - y),
                                three_d ? piece.slices : 1}};
            // The ring may have restarted, which ends the command buffer.
            cmd = stream_.outside_pass();
            device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), image.handle(),
                                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                                   &region);
            if (bands)
                stream_.submit();
        }
        counters_.uploaded_bytes += piece.tight_size();
        nvn_stats_add(Counter::uploaded_bytes, piece.tight_size());
    }
}

// Copies texels from an address into a region of the texture. The rows are first gathered in the
// ring, tight and in the image's component count, and then take one of three ways: split depth, a
// blit for a scaled image, or a plain copy. Decoded images branch off to write_decoded() before
// that.
void Textures::write_texels(const TexelTransfer& transfer) {
    nvn_texture* texture = transfer.target.texture;
    if (!is_live(texture) || transfer.memory.address == 0)
        return;
    // A new image starts from the game's memory; an image in use is not looked at again.
    Image* image = ensure(*texture, image_of(*texture) == nullptr);
    if (!image)
        return;
    const ImageInfo& info = image->info();
    if (info.stand_in)
        return;
    // Depth, CPU-decoded and three-component images take texel writes too, as the OpenGL
    // renderer's do: decoded here, depth split into the aspects Vulkan copies, three components
    // widened to four. Only what no copy can hold is left out.
    if (info.decode && info.samples == VK_SAMPLE_COUNT_1_BIT && !info.scale.scaled) {
        write_decoded(*texture, *image, transfer);
        // Notes that the image now holds texels the pool memory does not; write_back() does
        // nothing without this mark.
        tracking_of(*texture).gpu_written = true;
        ++counters_.writes;
        return;
    }
    if (info.decode || info.samples != VK_SAMPLE_COUNT_1_BIT)
        return missing(
            "CopyBufferToTexture / WriteTexels into a scaled ASTC-decoded or a multisample "
            "texture");
    if (converts_depth(info) && info.scale.scaled)
        return missing(
            "resolution scale: WriteTexels into a scaled 24-bit or combined depth texture");
    const auto at =
        place(*image, texture->description.target, transfer.target.view, transfer.region);
    if (!at) {
        static LimitedLog outside(10);
        return outside.print("nvn_vk: WriteTexels of a region outside texture %dx%d format 0x%x\n",
                             texture->description.width, texture->description.height,
                             texture->description.format);
    }

    // Every row of every slice, each from where the game's strides put it.
    const Strides strides(transfer.memory, *at);
    const ByteView source = BufferRange{transfer.memory.address, strides.span(*at)}.bytes();
    const RingSlice slice = ring_.put({}, at->tight_size());
    for (std::uint32_t s = 0; s < at->slices; ++s) {
        for (std::uint32_t row = 0; row < at->rows; ++row) {
            // The ring side counts rows through the slices: slice 1, row 2 of 8 rows a slice is
            // row 10. The game's side uses its own strides, which may leave gaps.
            row_into_image(reinterpret_cast<std::uint8_t*>(slice.mapped) +
                               (std::uint64_t{s} * at->rows + row) * at->row_bytes,
                           source.data() + s * strides.slice + row * strides.row, *at, info.expand);
        }
    }
    if (converts_depth(info)) {
        // write_depth() replaces the buffer offset and the aspect of this region; level, layers
        // and area are what it takes over.
        write_depth(*image, buffer_copy(*image, *at, 0), at->tight_size() / info.texel_bytes,
                    slice);
    } else if (info.scale.scaled) {
        for (std::uint32_t layer = 0; layer < at->layers; ++layer) {
            upload_scaled(*image, at->level, at->layer + layer,
                          slice.offset + VkDeviceSize{layer} * at->rows * at->row_bytes, 0,
                          {at->offset.x, at->offset.y}, {at->extent.width, at->extent.height});
        }
    } else {
        VkCommandBuffer cmd = stream_.outside_pass();
        image->barrier(cmd, ImageLayout::transfer_destination);
        const VkBufferImageCopy region = buffer_copy(*image, *at, slice.offset);
        device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), image->handle(),
                                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    tracking_of(*texture).gpu_written = true;
    ++counters_.writes;
}

// Decodes the game's blocks on the CPU and stores them in the image's format, BC3 blocks or RGBA8.
// The strides are worked out here and not by Strides, because Placement describes the image's
// rows, and those have other blocks and sizes than the game's. The caller has ruled out scaled and
// multisample images.
void Textures::write_decoded(nvn_texture& texture, Image& image, const TexelTransfer& transfer) {
    const TextureDescription& d = texture.description;
    const texture::tex_format* game = texture::tex_format_info(d.format);
    const auto at = place(image, d.target, transfer.target.view, transfer.region);
    if (!game || !at) {
        static LimitedLog outside(10);
        return outside.print("nvn_vk: WriteTexels of a region outside texture %dx%d format 0x%x\n",
                             d.width, d.height, d.format);
    }
    const ImageInfo& info = image.info();
    const bool bc3 = is_block_compressed(info.format);
    // The region starts on a block of both formats, and ends on one or at the level's edge.
    const VkExtent3D level = info.game_level_extent(at->level);
    // True when the range can be replaced in whole blocks. With a block of 8 in a level 28 wide,
    // start 8 and size 20 pass, as 8 + 20 is the edge; start 8 and size 12 do not, because the
    // second block would be half written.
    const auto whole = [&](std::uint32_t block, std::int32_t start, std::uint32_t size,
                           std::uint32_t edge) {
        return std::uint32_t(start) % block == 0 &&
               (size % block == 0 || std::uint32_t(start) + size == edge);
    };
    // Both grids have to agree: the game's blocks are what is decoded, and BC3 blocks are what is
    // replaced in the image. RGBA8 has a grid of 1, which adds no condition.
    for (const std::uint32_t block : {std::uint32_t(game->block_width), bc3 ? 4u : 1u})
        if (!whole(block, at->offset.x, at->extent.width, level.width))
            return missing("WriteTexels into an ASTC-decoded texture off its blocks");
    for (const std::uint32_t block : {std::uint32_t(game->block_height), bc3 ? 4u : 1u})
        if (!whole(block, at->offset.y, at->extent.height, level.height))
            return missing("WriteTexels into an ASTC-decoded texture off its blocks");

    const std::uint32_t width = at->extent.width, height = at->extent.height;
    const std::uint64_t game_row = std::uint64_t{game->blocks_across(width)} * game->block_bytes;
    const std::uint32_t game_rows = game->blocks_down(height);
    const std::uint64_t row =
        transfer.memory.row_stride != 0 ? transfer.memory.row_stride : game_row;
    const std::uint64_t slice_stride =
        transfer.memory.image_stride != 0 ? transfer.memory.image_stride : row * game_rows;
    const std::uint64_t span = slice_stride * (at->slices - 1) + row * (game_rows - 1) + game_row;
    const ByteView source = BufferRange{transfer.memory.address, span}.bytes();
    const std::uint64_t out_bytes =
        bc3 ? std::uint64_t{divide_up(width, 4u)} * divide_up(height, 4u) * 16
            : std::uint64_t{width} * height * 4;
    const RingSlice slice = ring_.put({}, out_bytes * at->slices);
    Bytes blocks(game_row * game_rows), rgba8(std::size_t{width} * height * 4);
    const bool three_d = d.target == Target::tex_3d;
    std::vector<VkBufferImageCopy> regions;
    for (std::uint32_t s = 0; s < at->slices; ++s) {
        for (std::uint32_t r = 0; r < game_rows; ++r)
            std::memcpy(&blocks[r * game_row], source.data() + s * slice_stride + r * row,
                        game_row);
        // The copy is recorded after the loop, so blocks refused in a later slice do not leave the
        // region half written.
        if (!texture::tex_decode(d.format, blocks.data(), width, height, rgba8.data()))
            return missing("WriteTexels of blocks the decoder does not take");
        auto* out = reinterpret_cast<std::uint8_t*>(slice.mapped) + s * out_bytes;
        if (bc3)
            texture::tex_encode_bc3(rgba8.data(), width, height, out);
        else
            std::memcpy(out, rgba8.data(), rgba8.size());
        regions.push_back(
            {.bufferOffset = slice.offset + s * out_bytes,
             .imageSubresource = {image.aspect(), at->level, three_d ? 0 : at->layer + s, 1},
             .imageOffset = {at->offset.x, at->offset.y,
                             three_d ? at->offset.z + std::int32_t(s) : 0},
             .imageExtent = {width, height, 1}});
    }
    counters_.uploaded_bytes += out_bytes * at->slices;
    VkCommandBuffer cmd = stream_.outside_pass();
    image.barrier(cmd, ImageLayout::transfer_destination);
    device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), image.handle(),
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                           std::uint32_t(regions.size()), regions.data());
}

// What the GPU wrote into a host buffer, for the CPU to read.
void Textures::make_visible(const Buffer& staging) {
    // Belongs after the wait for the GPU and before the first read of the mapped memory; earlier,
    // the GPU could still be writing.
    allocator_.make_host_visible(staging.allocation());
}

// Takes the picture at the image's own size when native is set, else at the game's size through
// read_texels(). The bgr flag goes along because the pixels are copied as they lie, without
// putting red first.
std::optional<Shot> Textures::shot(nvn_texture& texture, Path path, bool native) {
    Image* image = ensure(texture, true);
    if (!image)
        return std::nullopt;
    const ImageInfo& info = image->info();
    const bool bgr =
        info.format == VK_FORMAT_B8G8R8A8_UNORM || info.format == VK_FORMAT_B8G8R8A8_SRGB;
    if (info.texel_bytes != 4 || info.block_width != 1 || info.decode || info.expand ||
        info.samples != VK_SAMPLE_COUNT_1_BIT || image->aspect() != VK_IMAGE_ASPECT_COLOR_BIT) {
        core::buffered_printf(
            "nvn_vk: screenshot: the window texture's format %d is not an 8-bit RGBA one; not "
            "saved\n",
            int(info.format));
        return std::nullopt;
    }
    const VkExtent3D extent = native ? info.level_extent(0) : info.game_level_extent(0);
    Shot shot{std::move(path), int(extent.width), int(extent.height), bgr,
              Bytes(std::size_t{extent.width} * extent.height * 4)};
    if (native && info.scale.scaled) {
        Buffer staging = Buffer::create(device_, allocator_, shot.pixels.size(),
                                        VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        VkCommandBuffer cmd = stream_.outside_pass();
        const ImageLayout before = image->layout();
        image->change_layout(cmd, ImageLayout::transfer_source);
        const VkBufferImageCopy region{.imageSubresource = {image->aspect(), 0, 0, 1},
                                       .imageExtent = extent};
        device_.calls().vkCmdCopyImageToBuffer(cmd, image->handle(),
                                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                               staging.handle(), 1, &region);
        // Vulkan allows no transition into the undefined layout, so an image that had no other yet
        // stays a transfer source.
        if (before != ImageLayout::undefined)
            image->change_layout(cmd, before);
        stream_.barrier_to_host();
        stream_.wait_all();
        make_visible(staging);
        std::memcpy(shot.pixels.data(), staging.mapped(), shot.pixels.size());
        return shot;
    }
    read_texels({.target = {&texture, {}},
                 .region = {0, 0, 0, int(extent.width), int(extent.height), 1},
                 .memory = {reinterpret_cast<std::uint64_t>(shot.pixels.data()), 0, 0}});
    return shot;
}

// The game's texels of depth, gathered tightly in `game`, as the aspects Vulkan copies.
void Textures::write_depth(Image& image, const VkBufferImageCopy& where, std::uint64_t texels,
                           const RingSlice& game) {
    // Takes level, layers and area from where and puts in the buffer offset and aspect of each
    // region. The texels are read from the ring slice that write_texels() filled. Unlike
    // upload_depth_stencil() it records the barrier itself.
    const ImageInfo& info = image.info();
    const bool stencil = has_stencil(info);
    const RingSlice depth = ring_.put({}, texels * 4);
    const std::optional<RingSlice> stencils =
        stencil ? std::optional(ring_.put({}, texels)) : std::nullopt;
    split_depth(reinterpret_cast<const std::uint8_t*>(game.mapped), texels, info,
                reinterpret_cast<std::uint8_t*>(depth.mapped),
                stencil ? reinterpret_cast<std::uint8_t*>(stencils->mapped) : nullptr);
    VkBufferImageCopy regions[2];
    for (int i = 0; i < 2; ++i) {
        regions[i] = where;
        regions[i].bufferOffset = i == 0 ? depth.offset : stencil ? stencils->offset : 0;
        regions[i].imageSubresource.aspectMask =
            i == 0 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    VkCommandBuffer cmd = stream_.outside_pass();
    image.barrier(cmd, ImageLayout::transfer_destination);
    device_.calls().vkCmdCopyBufferToImage(cmd, ring_.buffer().handle(), image.handle(),
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, stencil ? 2 : 1,
                                           regions);
}

// Brings texels of the image to the CPU and waits for the GPU to do so. The copy goes into a
// staging buffer without gaps; after the wait its rows are laid out in the game's memory by the
// game's strides, with an added fourth component dropped and depth and stencil joined again.
void Textures::read_texels(const TexelTransfer& transfer) {
    nvn_texture* texture = transfer.target.texture;
    if (!is_live(texture))
        return;
    // Uploads changed memory first, so that the read does not return older texels than the game
    // has written.
    Image* image = ensure(*texture, true);
    if (!image)
        return;
    // This request writes to the texture's own storage, not to the transfer's memory, so it is
    // handled before the address is tested.
    if (transfer.invalidate)
        return write_back(*texture, *image, std::uint32_t(transfer.target.view.first_level()));
    if (transfer.memory.address == 0)
        return;
    const ImageInfo& info = image->info();
    if (info.stand_in)
        return;
    if (info.decode || info.samples != VK_SAMPLE_COUNT_1_BIT)
        return missing(
            "ReadTexels / CopyTextureToBuffer of an ASTC-decoded or multisample texture");
    const bool depth_stencil = converts_depth(info);
    if (depth_stencil && info.scale.scaled)
        return missing(
            "ReadTexels / CopyTextureToBuffer of a scaled 24-bit or combined depth texture");
    const bool stencil = has_stencil(info);
    const auto at =
        place(*image, texture->description.target, transfer.target.view, transfer.region);
    if (!at || at->tight_size() == 0)
        return;

    // Depth and stencil come apart: four bytes and one a texel.
    const std::uint64_t texels = at->tight_size() / info.texel_bytes;
    // For 100 texels with stencil: 400 bytes of depth and then 100 of stencil. Putting the stencil
    // behind the depth keeps its offset a multiple of 4, as Vulkan requires for these formats.
    Buffer staging = Buffer::create(device_, allocator_,
                                    depth_stencil ? texels * (stencil ? 5 : 4) : at->tight_size(),
                                    VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    VkCommandBuffer cmd = stream_.outside_pass();
    const ImageLayout before = image->layout();
    bool copied = true;
    if (depth_stencil) {
        image->change_layout(cmd, ImageLayout::transfer_source);
        VkBufferImageCopy regions[2];
        for (int i = 0; i < 2; ++i) {
            regions[i] = buffer_copy(*image, *at, i == 0 ? 0 : texels * 4);
            regions[i].imageSubresource.aspectMask =
                i == 0 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_STENCIL_BIT;
        }
        device_.calls().vkCmdCopyImageToBuffer(cmd, image->handle(),
                                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                               staging.handle(), stencil ? 2 : 1, regions);
    } else {
        copied = copy_out(cmd, *image, at->level, at->layer, at->layers, at->offset, at->extent,
                          staging.handle());
    }
    if (before != ImageLayout::undefined)
        image->change_layout(cmd, before);
    if (!copied)
        return;
    // The three steps belong in this order: the barrier makes the GPU's writes available to the
    // host, the wait lets them happen, and make_visible() has the CPU see them.
    stream_.barrier_to_host();
    const auto waited = std::chrono::steady_clock::now();
    stream_.wait_all();
    make_visible(staging);
    const auto copying = std::chrono::steady_clock::now();

    // Only the rows: the bytes between them are the game's.
    const Strides strides(transfer.memory, *at);
    std::uint8_t* destination = reinterpret_cast<std::uint8_t*>(transfer.memory.address);
    const auto* staged = reinterpret_cast<const std::uint8_t*>(staging.mapped());
    for (std::uint32_t s = 0; s < at->slices; ++s) {
        for (std::uint32_t row = 0; row < at->rows; ++row) {
            if (depth_stencil) {
                const std::uint64_t first = (std::uint64_t{s} * at->rows + row) * at->extent.width;
                join_depth(staged + first * 4, stencil ? staged + texels * 4 + first : nullptr,
                           at->extent.width, info,
                           destination + s * strides.slice + row * strides.row);
                continue;
            }
            row_out_of_image(destination + s * strides.slice + row * strides.row,
                             reinterpret_cast<const std::uint8_t*>(staging.mapped()) +
                                 (std::uint64_t{s} * at->rows + row) * at->row_bytes,
                             *at, info.expand);
            if (info.opaque)
                set_alpha_bits(destination + s * strides.slice + row * strides.row, *at);
        }
    }
    ++counters_.read_backs;
    counters_.scaled_read_backs += image->info().scale.scaled;
    counters_.read_back_bytes += at->tight_size();
    // A large read stalls the game until the GPU has caught up: say what it cost.
    if (at->tight_size() >= large_read_back) {
        static LimitedLog large(4);
        using Ms = std::chrono::duration<double, std::milli>;
        large.print("nvn_vk: read-back of %llu KB: GPU wait %.2f ms, copy %.2f ms\n",
                    static_cast<unsigned long long>(at->tight_size() >> 10),
                    Ms(copying - waited).count(),
                    Ms(std::chrono::steady_clock::now() - copying).count());
    }
}

// Reads one level and layer whole, at the game's size and without gaps, and waits for the GPU. The
// result is empty when the format of a scaled image cannot be blitted, so callers compare the size
// before use.
Bytes Textures::read_level(Image& image, std::uint32_t level, std::uint32_t layer) {
    const ImageInfo& info = image.info();
    const VkExtent3D extent = info.game_level_extent(level);
    const std::uint64_t size = std::uint64_t(divide_up(extent.width, info.block_width)) *
                               divide_up(extent.height, info.block_height) * extent.depth *
                               info.texel_bytes;
    Buffer staging = Buffer::create(device_, allocator_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    VkCommandBuffer cmd = stream_.outside_pass();
    const ImageLayout before = image.layout();
    const bool copied = copy_out(cmd, image, level, layer, 1, {}, extent, staging.handle());
    if (before != ImageLayout::undefined)
        image.change_layout(cmd, before);
    if (!copied)
        return {};
    stream_.barrier_to_host();
    stream_.wait_all();
    make_visible(staging);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(staging.mapped());
    return Bytes(bytes, bytes + size);
}

// What the GPU drew goes back into the texture's own storage, laid out as the game lays it out.
void Textures::write_back(nvn_texture& texture, Image& image, std::uint32_t level) {
    static LimitedLog refused(5);
    const TextureDescription& d = texture.description;
    // Without the gpu_written mark the memory is taken to match the image already; without an
    // address there is nowhere to write.
    if (texture.address == 0 || d.packaged_data != 0 || !tracking_of(texture).gpu_written)
        return;
    const ImageInfo& info = image.info();
    if (info.decode || info.expand || info.stand_in || info.samples != VK_SAMPLE_COUNT_1_BIT ||
        image.aspect() != VK_IMAGE_ASPECT_COLOR_BIT) {
        return refused.print(
            "nvn_vk: InvalidateTexels on a texture of format 0x%x that is decoded, widened, "
            "multisampled or not colour: its pool memory is not rewritten\n",
            d.format);
    }
    auto* storage = reinterpret_cast<std::uint8_t*>(texture.address);
    if (d.linear()) {
        const CopyRegion whole{
            .width = std::max(d.width, 1), .height = std::max(d.height, 1), .depth = 1};
        const auto at = place(image, d.target, {}, whole);
        if (!at)
            return;
        // A stride of 0 means tight rows. The memory is checked up to the last row's own bytes
        // before the read-back is started.
        const std::uint64_t stride = d.stride != 0 ? d.stride : at->row_bytes;
        if (!texture_bytes(texture, stride * (at->rows - 1) + at->row_bytes))
            return;
        const Bytes level0 = read_level(image, 0, 0);
        if (level0.size() < std::uint64_t{at->rows} * at->row_bytes)
            return;
        for (std::uint32_t row = 0; row < at->rows; ++row)
            std::memcpy(storage + row * stride, &level0[row * at->row_bytes], at->row_bytes);
    } else {
        const UploadPlan plan(d.shape());
        for (std::uint32_t layer = 0; level < plan.levels && level < info.levels &&
                                      layer < plan.layout.layers && layer < info.layers;
             ++layer) {
            // Pieces are numbered level by level within a layer: with 5 levels, level 1 of layer 2
            // is piece 11.
            const UploadPiece piece = plan.piece(std::uint64_t{layer} * plan.levels + level);
            if (!texture_bytes(texture, piece.end()))
                return;
            const Bytes tight = read_level(image, level, layer);
            // The swizzler is given no size, so a read-back of another length than the piece's, or
            // an empty one, must not reach it.
            if (tight.size() != piece.tight_size())
                return;
            texture::tex_level_swizzle(piece, tight.data(), storage + piece.start);
        }
    }
    // The storage has just been changed by this function. Without this the detector could take
    // that for a write of the game's, and the next ensure() would upload the same texels again.
    // The early returns above do not come here.
    detector_.accept_contents(texture);
}

std::size_t Textures::rescale(const ResolutionScale& scale) {
    // Set first, because remake() asks scale_for(), which reads it. The textures are copied into a
    // vector because make_image() inserts into live_ during the walk.
    scale_ = scale;
    // Sorted by nothing in particular, but walked in one order, so that a run repeats itself.
    std::vector<nvn_texture*> textures(live_.begin(), live_.end());
    std::size_t remade = 0;
    for (nvn_texture* texture : textures)
        remade += remake(*texture) ? 1 : 0;
    return remade;
}

// The texture goes on the list before remake() asks for its size. True means that the image was
// made again; false covers a full list, a texture already on it, no image yet, and an image that
// had the game's size already.
bool Textures::keep_at_game_size(nvn_texture& texture) {
    constexpr std::size_t most_kept = 256;
    if (lists_.never_scaled.size() >= most_kept || !lists_.never_scaled.insert(&texture).second)
        return false;
    return remake(texture);
}

// Made again at the size the scale gives it now, with what it held, when that size changed.
bool Textures::remake(nvn_texture& texture) {
    std::shared_ptr<Image> old = take_image(texture);
    if (!old)
        return false;
    ImageInfo game_size = old->info();
    // scale_for() decides from the game's size: an image of 1920 x 1080 made from 1280 x 720 is
    // judged as 1280 x 720, otherwise the scale would be applied to an already scaled size.
    if (game_size.scale.scaled)
        game_size.extent = {game_size.game.width, game_size.game.height, 1};
    const ImageScale wanted = scale_for(texture, game_size);
    const VkExtent3D now = old->info().extent;
    const bool same = wanted.scaled ? wanted.width == now.width && wanted.height == now.height
                                    : !old->info().scale.scaled;
    if (same) {
        texture.attachment.get<TextureImage>()->image = std::move(old);
        return false;
    }
    // The attachment lets go before make_image() fills it again; old still holds the image for the
    // blit and until it is retired.
    texture.attachment.get<TextureImage>()->image.reset();
    Image& made = make_image(texture);
    const ImageInfo &from = old->info(), &to = made.info();
    // Where one of these conditions fails, nothing is carried over, and the new image keeps the
    // contents make_image() gave it.
    if (from.samples == VK_SAMPLE_COUNT_1_BIT && to.samples == VK_SAMPLE_COUNT_1_BIT &&
        from.format == to.format && can_blit(device_, from.format)) {
        VkCommandBuffer cmd = stream_.outside_pass();
        old->change_layout(cmd, ImageLayout::transfer_source);
        made.barrier(cmd, ImageLayout::transfer_destination);  // after its clear
        // The two may differ in their level counts, and the levels present in both are carried
        // over: level 1 goes from 640 x 360 to 960 x 540 when 1280 x 720 becomes 1920 x 1080.
        const std::uint32_t levels = std::min(from.levels, to.levels);
        for (std::uint32_t level = 0; level < levels; ++level) {
            const VkExtent3D a = from.level_extent(level), b = to.level_extent(level);
            const VkImageBlit region{.srcSubresource = {old->aspect(), level, 0, from.layers},
                                     .srcOffsets = {{0, 0, 0},
                                                    {std::int32_t(a.width), std::int32_t(a.height),
                                                     std::int32_t(a.depth)}},
                                     .dstSubresource = {made.aspect(), level, 0, to.layers},
                                     .dstOffsets = {{0, 0, 0},
                                                    {std::int32_t(b.width), std::int32_t(b.height),
                                                     std::int32_t(b.depth)}}};
            image_blit(cmd, device_, *old, made, region, blit_filter(device_, from.format));
        }
    }
    ++counters_.retired;
    stream_.retire([image = std::move(old)]() mutable { image.reset(); });
    return true;
}

// The reference is taken before the attachment is reset, so that the image can still be handed to
// the stream. The address leaves the size lists as well, because a later texture may come to lie
// at the same place and would inherit its treatment.
void Textures::finalize(nvn_texture& texture) {
    std::shared_ptr<Image> image = take_image(texture);
    texture.attachment.reset();
    live_.erase(&texture);
    for (auto* list : {&lists_.window, &lists_.hud, &lists_.never_scaled, &lists_.output})
        list->erase(&texture);
    if (!image)
        return;
    ++counters_.retired;
    stream_.retire([image = std::move(image)]() mutable { image.reset(); });
}

// Drops the image but keeps the texture live: the attachment stays with an empty pointer,
// image_of() answers null, and the next ensure() makes a new image.
void Textures::retire_image(nvn_texture& texture) {
    TextureImage* attached = texture.attachment.get<TextureImage>();
    if (!attached || !attached->image)
        return;
    (void)stream_.outside_pass();  // the open pass may draw into it
    ++counters_.retired;
    stream_.retire([image = std::move(attached->image)]() mutable { image.reset(); });
}

std::string Textures::report() {
    return preparer_.report() +
           fmt::format(
               "nvn_vk_tex: {} images made, {} uploads ({} MB), {} texel "
               "writes, {} read-backs ({} KB), "
               "{} retired, {} at the resolution scale ({} MB)\n",
               counters_.images, counters_.uploads, counters_.uploaded_bytes >> 20,
               counters_.writes, counters_.read_backs, counters_.read_back_bytes >> 10,
               counters_.retired, counters_.scaled_images, counters_.scaled_bytes >> 20);
}

}  // namespace ks::gfx::vk
