#include "gfx/vulkan/present/screenshots.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/env.h"
#include "core/printf.h"
#include "core/trace.h"
#include "gfx/vulkan/memory/buffer.h"

namespace ks::gfx::vk {
namespace {

struct [[gnu::packed]] BmpHeader {
    char magic[2] = {'B', 'M'};
    std::uint32_t file_size;
    std::uint32_t reserved = 0;
    std::uint32_t pixels_offset = 54;
    std::uint32_t information_size = 40;
    std::int32_t width, height;  // a positive height: the last row comes first
    std::uint16_t planes = 1;
    std::uint16_t bits_per_pixel = 24;
    std::uint32_t unused[6] = {};
};
static_assert(sizeof(BmpHeader) == 54);

std::optional<bool> bgra_order(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB: return false;
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: return true;
    default: return std::nullopt;
    }
}

}  // namespace

ShotSettings ShotSettings::from_environment() {
    ShotSettings settings;
    if (const auto folder = env::non_empty("KS_SHOT_DIR"))
        settings.folder = *folder;
    settings.frame = env::integer("KS_SHOT");
    settings.every = env::integer("KS_SHOT_EVERY").value_or(0);
    settings.from = env::integer("KS_SHOT_FROM").value_or(0);
    settings.to = env::integer("KS_SHOT_TO").value_or(2147483647);
    if (const auto burst = env::non_empty("KS_SHOT_BURST")) {
        long long period = 0, frames = 0, start = 0;
        if (std::sscanf(burst->c_str(), "%lld,%lld,%lld", &period, &frames, &start) == 3 &&
            period >= 1) {
            settings.burst_period = period;
            settings.burst_frames = frames;
            settings.burst_start = start;
        }
    }
    settings.battle = env::integer("KS_SHOT_BATTLE").value_or(-1);
    settings.trigger_folder = env::non_empty("TEMP").value_or(".");
    if (env::is_set("KS_VK_CAPKEY")) {
        const std::int64_t key = env::integer("KS_VK_CAPKEY").value_or(0);
        settings.capture_key = key < 2 ? 120 : static_cast<int>(key);
    }
    return settings;
}

Bytes bmp_file(std::span<const std::byte> pixels, std::uint32_t width, std::uint32_t height,
               bool bgra) {
    const std::size_t row = std::size_t{width} * 3, padded_row = (row + 3) & ~std::size_t{3};
    const BmpHeader header{.file_size = std::uint32_t(sizeof(BmpHeader) + padded_row * height),
                           .width = std::int32_t(width),
                           .height = std::int32_t(height)};
    Bytes file(sizeof header + padded_row * height);
    std::memcpy(file.data(), &header, sizeof header);
    std::uint8_t* out = file.data() + sizeof header;
    for (std::uint32_t y = height; y-- > 0; out += padded_row) {
        const std::byte* in = pixels.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, in += 4) {
            const auto red = std::uint8_t(in[bgra ? 2 : 0]), blue = std::uint8_t(in[bgra ? 0 : 2]);
            out[x * 3] = blue;
            out[x * 3 + 1] = std::uint8_t(in[1]);
            out[x * 3 + 2] = red;
        }
    }
    return file;
}

Screenshots::Screenshots(const Device& device, Allocator& allocator, CommandStream& stream,
                         ShotSettings settings, std::function<bool(int key)> key_down)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      settings_(std::move(settings)),
      key_down_(std::move(key_down)) {
    if (settings_.capture_key != 0)
        core::buffered_printf(
            "nvn_vk_capture: key 0x%x saves %d consecutive frames (KS_VK_CAPKEY)\n",
            settings_.capture_key, capture_series);
}

void Screenshots::take(Image* source, const PresentRequest& request, std::int64_t frame,
                       FrameMarkers& markers, bool fight, std::uint64_t battles) {
    if (!source) {
        markers.nvn_drawtag_end();
        return;
    }
    if (const std::int32_t step = markers.nvn_shot_step_take())
        save(*source, settings_.path(core::string_printf("step_%03d.bmp", step - 1)));
    markers.nvn_drawtag_end();
    if (request.fight_frame != 0) {
        save(*source, settings_.path(core::string_printf("fight_%05d.bmp", request.fight_frame)));
        core::buffered_printf("shot: fight frame %d saved at presented frame %lld (Vulkan)\n",
                              request.fight_frame, static_cast<long long>(frame));
    }
    // A capture asked for from outside: the trigger file appeared since the last present.
    std::error_code error;
    const bool trigger = std::filesystem::exists(settings_.trigger_folder / "uw_capture", error);
    if (trigger && !std::exchange(trigger_seen_, true)) {
        core::buffered_printf("UWCAP begin frame %lld\n", static_cast<long long>(frame));
        save(*source, settings_.trigger_folder /
                          core::string_printf("uwcap_%lld.bmp", static_cast<long long>(frame)));
    } else if (!trigger) {
        trigger_seen_ = false;
    }
    if (settings_.wants(frame))
        save(*source,
             settings_.path(core::string_printf("frame_%lld.bmp", static_cast<long long>(frame))));
    if (settings_.burst_period >= 1 && fight) {
        const std::int64_t count = ++fight_frames_;
        if (count >= settings_.burst_start &&
            count % settings_.burst_period < settings_.burst_frames)
            save(*source, settings_.path(core::string_printf("burst_%06lld_%lld.bmp",
                                                             static_cast<long long>(count),
                                                             static_cast<long long>(frame))));
    }
    // The capture key: a press, after the key was up, starts a series unless one runs.
    if (settings_.capture_key != 0 && key_down_) {
        const bool down = key_down_(settings_.capture_key);
        if (down && !key_was_down_ && series_left_ == 0) {
            series_left_ = capture_series;
            ++presses_;
            core::buffered_printf(
                "nvn_vk_capture: press %lld at presented frame %lld (%s): %d frames follow\n",
                static_cast<long long>(presses_), static_cast<long long>(frame),
                fight ? "fight" : "no fight", capture_series);
        }
        key_was_down_ = down;
        if (series_left_ > 0) {
            --series_left_;
            save(*source, settings_.path(core::string_printf("cap_%02lld_%lld.bmp",
                                                             static_cast<long long>(presses_),
                                                             static_cast<long long>(frame))));
        }
    }
    if (settings_.battle >= 1 && !battle_saved_ &&
        battles == static_cast<std::uint64_t>(settings_.battle)) {
        battle_saved_ = true;
        const Path path = settings_.path(
            core::string_printf("battle_%d.bmp", static_cast<int>(settings_.battle)));
        save(*source, path);
        core::buffered_printf("nvn_vk: picture of battle frame %d saved at frame %lld: %s\n",
                              static_cast<int>(settings_.battle), static_cast<long long>(frame),
                              path);
    }
}

bool Screenshots::save(Image& image, const Path& path) {
    const ImageInfo& info = image.info();
    const std::optional<bool> bgra = bgra_order(info.format);
    if (!bgra || info.samples != VK_SAMPLE_COUNT_1_BIT) {
        if (!std::exchange(refusal_printed_, true))
            core::buffered_printf(
                "nvn_vk: no screenshot of a window texture in format %d with %d samples (8-bit "
                "RGBA or BGRA, one sample)\n",
                static_cast<int>(info.format), static_cast<int>(info.samples));
        return false;
    }
    const std::uint32_t width = info.extent.width, height = info.extent.height;
    Buffer buffer = Buffer::create(device_, allocator_, VkDeviceSize{width} * height * 4,
                                   VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    const VkCommandBuffer cmd = stream_.outside_pass();
    image.change_layout(cmd, ImageLayout::transfer_source);
    const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .imageExtent = {width, height, 1}};
    device_.calls().vkCmdCopyImageToBuffer(
        cmd, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.handle(), 1, &region);
    stream_.barrier_to_host();
    stream_.wait_all();
    const Bytes file =
        bmp_file(std::span(buffer.mapped(), std::size_t{width} * height * 4), width, height, *bgra);
    if (!replace_file(path, file)) {
        core::buffered_printf("nvn_vk: the screenshot %s cannot be written\n", path);
        return false;
    }
    ++saved_;
    core::buffered_printf("nvn_vk: saved %s (%ux%u)\n", path, width, height);
    return true;
}

}  // namespace ks::gfx::vk
