/*
 * Parses the dump setting, copies matching images of a frame into host buffers and writes those
 * out as raw files with a tab-separated index. A caller asks wanted(), records a copy with add()
 * and calls write() at the present. The buffers wait in a list between the two, because they hold
 * the texels only once the GPU has run the copies. write() then empties the list and steps to the
 * next frame until the count runs out.
 */
#include "gfx/vulkan/images/image_dumps.h"

#include <fmt/format.h>
#include <cstdio>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {
namespace {

constexpr int most_listed = 512;

}  // namespace

std::optional<DumpSettings> DumpSettings::parse(std::string_view text) {
    DumpSettings settings;
    const std::string copy(text);
    long long frame = 0;
    unsigned width = 0, height = 0, format = 0;
    int most = most_listed, consumed = 0;
    // `consumed` marks where the four fields end, so a maximum can be told from stray text.
    // "120,1280x720,25,40" stops at offset 15 with format 0x25; the second scan takes the 3
    // characters ",40", and 15 + 3 is the end of the string, so 40 is accepted.
    const int fields =
        std::sscanf(copy.c_str(), "%lld,%ux%u,%x%n", &frame, &width, &height, &format, &consumed);
    if (fields < 4)
        return std::nullopt;
    if (copy[std::size_t(consumed)] == ',') {
        int end = 0;
        if (std::sscanf(copy.c_str() + consumed, ",%d%n", &most, &end) != 1 ||
            copy[std::size_t(consumed + end)] != '\0')
            return std::nullopt;
    } else if (copy[std::size_t(consumed)] != '\0') {
        return std::nullopt;
    }
    settings.frame = frame;
    settings.width = width;
    settings.height = height;
    settings.format = format;
    // A maximum of 0 becomes 1, and 9000 becomes 512.
    settings.most = std::clamp(most, 1, most_listed);
    return settings;
}

std::optional<DumpSettings> DumpSettings::from_environment() {
    const auto text = env::text("KS_VK_DUMPTEX");
    if (!text)
        return std::nullopt;
    std::optional<DumpSettings> settings = parse(*text);
    if (!settings) {
        core::buffered_printf(
            "nvn_vk_dump: KS_VK_DUMPTEX=%s not understood (<frame>,<w>x<h>,<fmt hex>[,<max>])\n",
            *text);
        return std::nullopt;
    }
    settings->folder = env::path("KS_VK_DUMPDIR").value_or("dump");
    // A count of 0 or below still dumps one frame.
    settings->frames = int(std::max<std::int64_t>(env::integer("KS_VK_DUMPN").value_or(1), 1));
    core::buffered_printf("nvn_vk_dump: TEST: frame %d, textures %dx%d format 0x%x, into %s\n",
                          settings->frame, settings->width, settings->height, settings->format,
                          settings->folder);
    return settings;
}

// `frames_left_` reads the member `settings_`, already initialised because it is declared earlier;
// the parameter has been moved from by then. With the test off it stays 0.
ImageDumps::ImageDumps(const Device& device, Allocator& allocator, CommandStream& stream,
                       std::optional<DumpSettings> settings)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      settings_(std::move(settings)),
      frames_left_(settings_ ? settings_->frames : 0) {
    if (settings_)
        (void)make_folders(settings_->folder);
}

bool ImageDumps::wanted(std::int64_t frame, const Image& image, std::uint32_t nvn_format) const {
    if (!settings_ || frames_left_ == 0 || frame != settings_->frame ||
        int(listed_.size()) >= settings_->most)
        return false;
    const ImageInfo& info = image.info();
    // The size compared is the image's own, so a 1280x720 texture made at twice the resolution
    // matches only 2560x1440. Multisampled images cannot be copied to a buffer, and add() sizes
    // its buffer by single texels, which rules out block formats.
    return info.extent.width == settings_->width && info.extent.height == settings_->height &&
           (settings_->format == 0 || nvn_format == settings_->format) &&
           info.samples == VK_SAMPLE_COUNT_1_BIT && info.block_width == 1;
}

int ImageDumps::add(Image& image, std::uint32_t nvn_format, std::array<std::int64_t, 4> numbers) {
    if (!settings_ || int(listed_.size()) >= settings_->most)
        return -1;
    const ImageInfo& info = image.info();
    const VkExtent3D extent = info.level_extent(0);
    // The depth aspect alone comes as 2 bytes a texel for D16, 4 for the others.
    const bool depth = image.aspect() & VK_IMAGE_ASPECT_DEPTH_BIT;
    const std::uint32_t texel = !depth                               ? info.texel_bytes
                                : info.format == VK_FORMAT_D16_UNORM ? 2
                                                                     : 4;
    // The copy is tightly packed, so these three numbers give both the buffer size and the file
    // size: 1280x720 at 4 bytes is 3,686,400 bytes.
    const std::array<std::uint32_t, 3> size = {extent.width, extent.height, texel};
    Buffer buffer = Buffer::create(device_, allocator_, VkDeviceSize{size[0]} * size[1] * size[2],
                                   VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    // Depth alone of a depth-stencil target.
    const VkImageAspectFlags aspect = image.aspect() & VK_IMAGE_ASPECT_DEPTH_BIT
                                          ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                          : image.aspect();
    // A copy to a buffer is not allowed inside a render pass.
    VkCommandBuffer cmd = stream_.outside_pass();
    const ImageLayout before = image.layout();
    image.change_layout(cmd, ImageLayout::transfer_source);
    const VkBufferImageCopy region{.imageSubresource = {aspect, 0, 0, 1},
                                   .imageExtent = {extent.width, extent.height, 1}};
    device_.calls().vkCmdCopyImageToBuffer(
        cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.handle(), 1, &region);
    // Vulkan has no transition into the undefined layout, so an image that had none yet stays a
    // transfer source.
    if (before != ImageLayout::undefined)
        image.change_layout(cmd, before);
    // The number is never reset between frames, so a later frame does not overwrite the files of
    // an earlier one.
    const int file = next_file_++;
    listed_.push_back({std::move(buffer), file, size, numbers, nvn_format});
    return file;
}

void ImageDumps::write(std::int64_t frame) {
    if (!settings_ || frames_left_ == 0 || frame < settings_->frame)
        return;
    // The mapped bytes may be read only after the copies have finished and been made visible to
    // the host. The wait also lets the buffers be freed when the list is cleared.
    stream_.barrier_to_host();
    stream_.wait_all();
    std::string index;
    int written = 0;
    for (const Listed& listed : listed_) {
        const std::uint64_t bytes = std::uint64_t{listed.size[0]} * listed.size[1] * listed.size[2];
        const auto* mapped = reinterpret_cast<const std::uint8_t*>(listed.buffer.mapped());
        // A file that cannot be written is skipped; its row is still listed.
        if (replace_file(settings_->folder / fmt::format("d{:03}.raw", listed.file),
                         ByteView(mapped, bytes)))
            ++written;
        index +=
            fmt::format("#dump\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t0x{:x}\n", listed.file,
                        listed.size[0], listed.size[1], listed.size[2], listed.numbers[0],
                        listed.numbers[1], listed.numbers[2], listed.numbers[3], listed.format);
    }
    (void)replace_text(settings_->folder / fmt::format("index_{}.txt", settings_->frame), index);
    core::buffered_printf(
        "nvn_vk_dump: TEST: frame %d: %d passes / copies listed, %d images written to %s\n",
        settings_->frame, int(listed_.size()), written, settings_->folder);
    listed_.clear();
    // Three frames from 120 give index_120, index_121 and index_122; after that the count is 0 and
    // both wanted() and write() do nothing.
    if (--frames_left_ > 0)
        ++settings_->frame;
}

}  // namespace ks::gfx::vk
