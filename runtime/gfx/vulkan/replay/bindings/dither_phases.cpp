/*
 * Swaps the game's 64 x 64 dither pattern for one of 13 rank-shifted copies while an upscaler
 * runs. instead() filters the binding, record_of() finds or claims a record for the texture, and
 * make_phases() reads the image back, tests it and uploads the phases when the record is untested
 * or its image has changed. Records outlive frames, so later draws only pick a phase by frame
 * number. Phases given up go through the stream's retire(), since recorded commands may still
 * sample them.
 */
#include "gfx/vulkan/replay/bindings/dither_phases.h"

#include <cstdlib>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t texel_bytes = 4;

bool colour_targets_bound(const DrawState& state) {
    for (std::uint32_t i = 0; i < state.colour_count; ++i)
        if (state.colours[i].texture)
            return true;
    return false;
}

}  // namespace

bool is_dither_pattern(std::span<const std::uint8_t> texels) {
    // The size test also keeps the reads below in bounds: 4096 texels of 4 bytes are 16384, and an
    // empty read-back fails here.
    if (texels.size() != std::size_t(dither_texels) * texel_bytes)
        return false;
    for (std::size_t i = 0; i < texels.size(); i += texel_bytes) {
        const std::uint8_t r = texels[i], g = texels[i + 1];
        if (r < 1 || r > 254 || g != 255 - r)
            return false;
    }
    return true;
}

Bytes dither_phase(std::span<const std::uint8_t> texels, int phase) {
    // A stable counting sort of the texels by red: `at_rank[k]` is the texel of rank k.
    std::array<int, 257> start{};
    // Counting at red + 1 makes the sums below leave in start[v] the number of texels with red
    // under v, the first rank of that value. Red 255 counts at index 256, hence 257 entries.
    for (int i = 0; i < dither_texels; ++i)
        ++start[texels[std::size_t(i) * texel_bytes] + 1];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::vector<int> at_rank(dither_texels), rank(dither_texels);
    for (int i = 0; i < dither_texels; ++i) {
        const int k = start[texels[std::size_t(i) * texel_bytes]]++;
        at_rank[std::size_t(k)] = i;
        rank[std::size_t(i)] = k;
    }
    // Multiplied before dividing, so rounding does not add up: phase 1 shifts by 315 ranks, phase
    // 12 by 3780, and phase 0 gives the pattern back unchanged. The modulo below wraps the highest
    // ranks to the lowest.
    const int shift = dither_texels * phase / dither_phase_count;
    Bytes out(texels.begin(), texels.end());
    for (int i = 0; i < dither_texels; ++i) {
        const int from = at_rank[std::size_t((rank[std::size_t(i)] + shift) % dither_texels)];
        out[std::size_t(i) * texel_bytes] = texels[std::size_t(from) * texel_bytes];
        out[std::size_t(i) * texel_bytes + 1] = texels[std::size_t(from) * texel_bytes + 1];
    }
    return out;
}

bool depth_target_wide(const DrawState& state) {
    const nvn_texture* depth = state.depth.texture;
    if (!is_live(depth))
        return false;
    const std::int64_t w = depth->description.width, h = depth->description.height;
    // Cross-multiplied to stay in integers: 1920 x 1088 gives 17280 - 17408 = -128 and just
    // passes, 1024 x 768 gives -3072 and fails.
    return w >= 640 && std::abs(w * 9 - h * 16) <= 128;
}

DitherSettings DitherSettings::from_environment() {
    DitherSettings settings;
    // Only the text alt selects mode 2. A number counts just as zero or not, so 2 means plain on,
    // as does text that does not parse.
    if (const auto mode = env::non_empty("KS_FSR_DITHER"))
        settings.mode = *mode == "alt" ? 2 : parse_integer<int>(*mode).value_or(1) != 0;
    return settings;
}

DitherPhases::DitherPhases(DitherParts parts, DitherSettings settings)
    : parts_(std::move(parts)), settings_(settings) {}

// Retires the phases through the stream, which must therefore still exist here.
DitherPhases::~DitherPhases() {
    for (Record& record : records_)
        drop_phases(record);
}

// The texture's record; a new pattern is taken only in a pass without colour targets (the
// pre-pass), into a free record or one whose texture the game finalized.
DitherPhases::Record* DitherPhases::record_of(nvn_texture& texture, const DrawState& state) {
    for (Record& record : records_)
        if (record.texture == &texture)
            return &record;
    if (colour_targets_bound(state))
        return nullptr;
    Record* free = nullptr;
    for (Record& record : records_)
        if (!record.texture || !is_live(record.texture)) {
            free = &record;
            break;
        }
    if (!free) {
        if (!fifth_told_)
            core::buffered_printf(
                "nvn_vk_fsr: a fifth dither pattern is left as the game has it\n");
        fifth_told_ = true;
        return nullptr;
    }
    // Must come before the assignment below, which would otherwise release the old phases at once.
    drop_phases(*free);
    *free = Record{.texture = &texture};
    core::buffered_printf(
        "nvn_vk_fsr: dither pattern %d: a 64 x 64 texture (format 0x%x) read at unit 14 by the "
        "depth pre-pass\n",
        static_cast<int>(free - records_.data()), texture.description.format);
    return free;
}

void DitherPhases::drop_phases(Record& record) {
    for (std::shared_ptr<Image>& phase : record.phases)
        parts_.stream.retire([image = std::move(phase)]() mutable { image.reset(); });
    record.phases.clear();
}

void DitherPhases::make_phases(Record& record, Image& image, int number) {
    drop_phases(record);
    record.image = &image;
    record.handle = image.handle();
    record.format = image.info().format;
    // Set before the test, so that a rejected pattern keeps an empty list and is not read back at
    // every draw, only when its image, handle or format changes.
    record.tested = true;
    const Bytes texels = parts_.textures.read_level(image, 0, 0);
    if (!is_dither_pattern(texels)) {
        core::buffered_printf(
            "nvn_vk_fsr: dither pattern %d is not the game's kind (R 1 .. 254, G = 255 - R): left "
            "as it is\n",
            number);
        return;
    }
    ImageInfo info = image.info();
    info.levels = info.layers = 1;
    info.flags = 0;
    info.scale = {};
    info.game = {};
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                   .imageExtent = {dither_side, dither_side, 1}};
    for (int p = 0; p < dither_phase_count; ++p) {
        auto phase = std::make_shared<Image>(parts_.device, parts_.allocator, info);
        phase->watch_passes(parts_.stream);
        const Bytes bytes = dither_phase(texels, p);
        VkBufferImageCopy at = region;
        at.bufferOffset = parts_.ring.put(std::as_bytes(std::span(bytes))).offset;
        const VkCommandBuffer cmd = parts_.stream.outside_pass();
        phase->change_layout(cmd, ImageLayout::transfer_destination);
        parts_.device.calls().vkCmdCopyBufferToImage(cmd, parts_.ring.buffer().handle(),
                                                     phase->handle(),
                                                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &at);
        phase->change_layout(cmd, ImageLayout::shader_read);
        record.phases.push_back(std::move(phase));
    }
    core::buffered_printf("nvn_vk_fsr: dither pattern %d: %d phases made\n", number,
                          dither_phase_count);
}

Image* DitherPhases::instead(nvn_texture& texture, Image& image, const DrawState& state,
                             std::int64_t frame) {
    const ImageInfo& info = image.info();
    // The phases are built from byte 0 as red and byte 1 as green of 64 x 64 RGBA8 texels, so
    // images of another layout are turned away first.
    if (texture.description.width != dither_side || texture.description.height != dither_side ||
        info.samples != VK_SAMPLE_COUNT_1_BIT || info.format != VK_FORMAT_R8G8B8A8_UNORM ||
        info.red_blue_swapped || info.decode || info.stand_in || info.extent.width != dither_side ||
        info.extent.height != dither_side || !depth_target_wide(state))
        return nullptr;
    Record* record = record_of(texture, state);
    // The record is claimed before these tests, so a pattern first seen while phases are off is
    // already known when they come on.
    if (!record || !settings_.on_in(frame) || !parts_.upscaler)
        return nullptr;
    const UpscalerView upscaler = parts_.upscaler();
    if (!upscaler.running || upscaler.render_width < 1)
        return nullptr;
    if (!record->tested || record->image != &image || record->handle != image.handle() ||
        record->format != info.format)
        make_phases(*record, image, static_cast<int>(record - records_.data()));
    if (record->phases.empty())
        return nullptr;
    // As 8 and 13 share no factor, 13 frames in a row visit each phase once, in the order 0, 8, 3,
    // 11, 6, 1 and so on, so successive frames differ by a large shift.
    return record->phases[std::size_t(8 * frame % dither_phase_count)].get();
}

}  // namespace ks::gfx::vk
