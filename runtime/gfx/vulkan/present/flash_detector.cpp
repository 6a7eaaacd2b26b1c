/*
 * Finds short white flashes by shrinking each presented frame to 16 x 9 cells and comparing
 * brightness over time. FlashDetector::frame records the shrink and the copy into one of eight
 * buffers, and first reads what that buffer got eight frames earlier. Those bytes go to
 * FlashHistory::add, which works out the brightness and searches the last six records; a find goes
 * through report to flash_report, which words it. After each frame call, submitted must note the
 * serial, or the later read would wait on the wrong submission.
 */
#include "gfx/vulkan/present/flash_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/env.h"
#include "core/printf.h"
#include "core/trace.h"
#include "gfx/vulkan/diagnostics/report_files.h"

namespace ks::gfx::vk {
namespace {

// Compared with the darkest of a cell's three channels, so that a strong pure colour is not taken
// for white.
constexpr int near_white_level = 225;
// Both are steps of mean brightness, measured from the frame before the white ones.
constexpr int brighter_by = 70, back_within = 30;
constexpr std::size_t most_listed_passes = 48;

// A picture of an sRGB window texture is read as linear values: they are encoded again.
const std::array<std::uint8_t, 256>& gamma_table() {
    // Built once, at the first use. Adding 0.5 rounds to the nearest level: 128 becomes 186, while
    // 0 and 255 stay as they are.
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> made{};
        for (int i = 0; i < 256; ++i)
            made[i] = static_cast<std::uint8_t>(
                std::min(255, static_cast<int>(0.5 + 255 * std::pow(i / 255.0, 1 / 2.2))));
        return made;
    }();
    return table;
}

// The jump over the base alone is not enough: the frame must also be light in itself or have half
// of its 144 cells near white. Over a base of 60, a mean of 130 passes with 72 such cells and
// fails with 40. Over a base above 185 nothing passes, as the mean ends at 255.
bool bright(const FlashRecord& record, int base) {
    return record.mean >= base + brighter_by && (record.mean >= 170 || record.near_white >= 72);
}

}  // namespace

FlashSettings FlashSettings::from_environment() {
    FlashSettings settings;
    settings.mode = static_cast<int>(env::integer("KS_VK_FLASHLOG").value_or(1));
    settings.file = named_after_program("_flash.txt");
    return settings;
}

// The loop stops early when fewer bytes are given, but the mean is still taken over all 144 cells,
// so a short span gives too dark a frame.
std::optional<FlashFind> FlashHistory::add(FlashRecord record, std::span<const std::uint8_t> rgba) {
    int sum = 0;
    record.near_white = 0;
    for (int cell = 0; cell < flash_cells && std::size_t(cell) * 4 + 3 < rgba.size(); ++cell) {
        int r = rgba[cell * 4], g = rgba[cell * 4 + 1], b = rgba[cell * 4 + 2];
        if (record.srgb) {
            r = gamma_table()[r];
            g = gamma_table()[g];
            b = gamma_table()[b];
        }
        // The weights add up to 8, so white stays 255 and the result always fits a byte.
        const int luma = (5 * g + 2 * r + b) / 8;
        record.luma[cell] = static_cast<std::uint8_t>(luma);
        sum += luma;
        // Yellow of 255, 255, 0 has a luma of 223 but a smallest channel of 0, and so does not
        // count.
        record.near_white += std::min({r, g, b}) >= near_white_level;
    }
    record.mean = sum / flash_cells;
    // Dropping the oldest record moves all indices down by one: a FlashFind is good only until the
    // next add.
    if (records_.size() == kept)
        records_.pop_front();
    records_.push_back(record);
    return find();
}

// The newest record must be the dark one that ends a flash, so a flash is found once, on the frame
// after it.
std::optional<FlashFind> FlashHistory::find() const {
    const int n = static_cast<int>(records_.size());
    // The white run would be records a to n - 2, with a - 1 before it and n - 1 after it. For
    // means of 40, 200, 200, 42, length 1 is passed over because record 1 is bright over record 0;
    // length 2 gives a = 1, base 40, and 42 is within 30 of it: a flash of two frames.
    for (int length = 1; length <= 3; ++length) {
        const int a = n - 1 - length;
        // There must be a record before the run to take the base from.
        if (a < 1)
            break;
        // A white run that began earlier is the longer length's to find.
        if (a >= 2 && bright(records_[a - 1], records_[a - 2].mean))
            continue;
        const int base = records_[a - 1].mean;
        bool white = true;
        for (int i = a; i <= n - 2; ++i)
            white = white && bright(records_[i], base);
        if (white && records_[n - 1].mean <= base + back_within)
            return FlashFind{FlashKind::flash, a, length};
    }
    // A jump needs five records: the base and four white ones, the newest among them. Four is one
    // more than the longest flash.
    if (mode_ == 2 && n >= 5) {
        const int base = records_[n - 5].mean;
        bool white = true;
        for (int i = n - 4; i <= n - 1; ++i)
            white = white && bright(records_[i], base);
        // The base must not itself be a bright step over its own predecessor, or the jump began
        // earlier. With just five records there is no predecessor, and the size test keeps the
        // index from going below 0.
        if (white && (n < 6 || !bright(records_[n - 5], records_[n - 6].mean)))
            return FlashFind{FlashKind::jump, n - 4, 4};
    }
    return std::nullopt;
}

// Reads the record before find.first, which exists because find never answers an index below 1.
// The find must come from these very records.
std::string flash_report(const std::deque<FlashRecord>& records, const FlashFind& find,
                         const std::string& when) {
    const bool flash = find.kind == FlashKind::flash;
    std::string text = core::string_printf(
        "nvn_vk_flash: %s at frame %lld: %d frame(s) near white, brightness %d -> %d%s (%s)\n",
        flash ? "WHITE FLASH" : "jump to near white (did not come back within 3 frames)",
        static_cast<long long>(records[find.first].frame), find.count, records[find.first - 1].mean,
        records[find.first].mean, flash ? " and back" : "", when.c_str());
    for (int i = find.first - 1; i < static_cast<int>(records.size()); ++i) {
        const FlashRecord& r = records[i];
        // A jump ends with the newest record, so its report has no frame marked as after.
        const char* role = i < find.first                ? "before"
                           : i < find.first + find.count ? "WHITE "
                                                         : "after ";
        text += core::string_printf(
            "  %s frame %lld: brightness %d of 255, %d of 144 cells near white | %d draws, %d "
            "passes, %d clears, %d draws left out | %d textures uploaded, %d pipelines linked at "
            "a draw, %d holds, %d pipelines and %d modules made, %d images made | %s, %d extra "
            "presents of a held loading screen before it | window texture: %s, layout before the "
            "blit %d (0 = never written)%s\n",
            role, static_cast<long long>(r.frame), r.mean, r.near_white, r.draws, r.passes,
            r.clears, r.left_out, r.uploads, r.linked, r.holds, r.pipelines, r.modules, r.images,
            r.fight ? "FIGHT frame" : "not a fight frame", r.repeats,
            r.no_source ? "NONE (black is presented)" : "present", r.layout_before,
            r.srgb ? ", sRGB" : "");
        text +=
            "    passes (size, format, W = window texture, colour targets, D = depth, first "
            "draw number):";
        // The smaller of the two sizes is taken because a span's first must not ask for more
        // elements than there are.
        for (const FlashPass& pass :
             std::span(r.pass_list).first(std::min(r.pass_list.size(), most_listed_passes)))
            text +=
                core::string_printf(" %ux%u/0x%x%s/%u%s@%lld", pass.width, pass.height, pass.format,
                                    pass.window ? "/W" : "", pass.colours, pass.depth ? "D" : "",
                                    static_cast<long long>(pass.first_draw));
        text += '\n';
        // One row of text for each row of cells, two hex digits a cell: row 2, column 3 is cell
        // 35.
        for (int row = 0; row < flash_rows; ++row) {
            text += "    ";
            for (int column = 0; column < flash_columns; ++column)
                text += core::string_printf("%02x ", r.luma[row * flash_columns + column]);
            text += '\n';
        }
    }
    return text;
}

FlashDetector::FlashDetector(const Device& device, Allocator& allocator, CommandStream& stream,
                             FlashSettings settings)
    : device_(device),
      stream_(stream),
      settings_(std::move(settings)),
      image_(device, allocator,
             ImageInfo{.format = VK_FORMAT_R8G8B8A8_UNORM,
                       .extent = {flash_columns, flash_rows, 1},
                       .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT},
             ImageCalls{
                 .create = "vkCreateImage(V.device, &ci, NULL, &g_fl.img)",
                 .bind = "vkBindImageMemory(V.device, g_fl.img, g_fl.imem.mem, g_fl.imem.off)"}),
      history_(settings_.mode) {
    // Each buffer holds 144 cells of 4 bytes, 576 in all. One image is enough for all frames,
    // since its content is copied out in the same command buffer; the buffers must outlast the
    // frame and so there are eight.
    for (Buffer& buffer : buffers_) {
        buffer =
            Buffer::create(device, allocator, flash_cells * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        std::memset(buffer.mapped(), 0, flash_cells * 4);
    }
    core::console_write(
        "nvn_vk_flash: detector on: a 16x9 copy of every presented frame is read 8 frames later; "
        "a white flash of 1-3 frames is reported here and in <exe>_flash.txt (KS_VK_FLASHLOG=0 "
        "off, 2 = also jumps that stay)\n");
}

void FlashDetector::frame(VkCommandBuffer cmd, Image* source, const PixelRectangle& from,
                          FlashRecord live) {
    const int slot = static_cast<int>(counters_.frames % slots);
    // Nothing is read in the first eight calls. From then on the old bytes and their record must
    // be used before both are replaced below: call 8 reads what call 0 left in slot 0.
    if (records_[slot].valid) {
        if (stream_.is_pending(serials_[slot]))  // never after eight presents, but to be sure
            stream_.wait_serial(serials_[slot], std::chrono::nanoseconds::max());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffers_[slot].mapped());
        ++counters_.looked_at;
        if (const std::optional<FlashFind> found =
                history_.add(records_[slot], std::span(bytes, flash_cells * 4))) {
            // Counted here, before the report limit, so the counters go on when the reports have
            // stopped.
            ++(found->kind == FlashKind::flash ? counters_.flashes : counters_.jumps);
            report(*found);
        }
    }
    live.valid = true;
    // Kept without brightness; add fills that in when the slot comes round again.
    records_[slot] = live;

    const DeviceCalls& vk = device_.calls();
    image_.change_layout(cmd, ImageLayout::transfer_destination);
    // Vulkan cannot blit from a multisampled image, and an empty rectangle has no picture to
    // shrink: both are treated like a missing source.
    if (source && source->info().samples == VK_SAMPLE_COUNT_1_BIT && from.width > 0 &&
        from.height > 0) {
        source->change_layout(cmd, ImageLayout::transfer_source);
        const VkImageBlit region{
            .srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
            .srcOffsets = {{from.x, from.y, 0}, {from.x + from.width, from.y + from.height, 1}},
            .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
            .dstOffsets = {{0, 0, 0}, {flash_columns, flash_rows, 1}}};
        // Linear, as the picture's own blit, where the format can be filtered so.
        const bool linear =
            (device_.format_properties(source->info().format).optimalTilingFeatures &
             VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        vk.vkCmdBlitImage(cmd, source->handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          image_.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region,
                          linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
    } else {
        // Without the clear, the image would still hold the picture of an earlier frame and that
        // would be judged again.
        const VkClearColorValue black{.float32 = {0, 0, 0, 1}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vk.vkCmdClearColorImage(cmd, image_.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black,
                                1, &range);
    }
    image_.change_layout(cmd, ImageLayout::transfer_source);
    // Row length and image height stay 0, which Vulkan takes as tightly packed rows: cell n starts
    // at byte 4 * n, as add expects.
    const VkBufferImageCopy copy{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 .imageExtent = {flash_columns, flash_rows, 1}};
    vk.vkCmdCopyImageToBuffer(cmd, image_.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              buffers_[slot].handle(), 1, &copy);
    // Makes the copy's writes visible to the CPU, which reads them through the mapped pointer.
    stream_.barrier_to_host();
    // Tells submitted which slot the coming serial belongs to.
    last_slot_ = slot;
    ++counters_.frames;
}

// Stops after 40 reports, for the console and the file alike.
void FlashDetector::report(const FlashFind& find) {
    if (counters_.reports >= most_reports)
        return;
    ++counters_.reports;
    const std::string text = flash_report(history_.records(), find, local_time_text());
    core::console_write(text);
    core::stdout_buffer_flush();
    if (settings_.file.empty())
        return;
    // Opened for appending and closed again within the statement, so each report is in the file
    // once this returns. If the file cannot be opened, the text is dropped without an error.
    std::ofstream(settings_.file, std::ios::app) << text;
}

}  // namespace ks::gfx::vk
