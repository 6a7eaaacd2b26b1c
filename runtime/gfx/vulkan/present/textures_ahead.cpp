/*
 * Walks the game's textures from the newest back to a stop point after a present and makes images
 * for those whose texels have had time to settle. Progress is kept in each record's `ahead_stamp`:
 * 0 is not seen yet, a positive value is the frame of first sight plus one, and -1 is settled. A
 * walk that leaves something pending keeps the old stop point, and the next one passes over the
 * settled records by their stamps. The list, the clock and the making come in as hooks, so the
 * rules here need no device.
 */
#include "gfx/vulkan/present/textures_ahead.h"

#include "base/env.h"
#include "core/printf.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx::vk {
namespace {

constexpr std::chrono::milliseconds worth_a_line{6};
constexpr int most_slow_lines = 100;
constexpr std::int64_t frames_left_to_fill = 2;

double ms(std::chrono::nanoseconds span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace

TexturesAheadSettings TexturesAheadSettings::from_environment() {
    return {.on = env::integer("KS_VK_TEXAHEAD").value_or(1) != 0,
            .hold_log = env::integer("KS_VK_HOLDLOG").value_or(0) != 0};
}

bool can_be_made_ahead(const nvn_texture& texture) {
    const TextureDescription& d = texture.description;
    if (texture.finalized || texture.data_address() == 0 || d.samples > 1 || d.width < 1 ||
        d.height < 1)
        return false;
    if (const TextureTracking* tracking = texture.tracking.get<TextureTracking>();
        tracking && tracking->gpu_written)
        return false;
    // A format without a description gives none here, and such a texture is not made ahead.
    const std::optional<texture::nvn_format_desc> format = texture::nvn_format_info(d.format);
    return format && format->kind == texture::FormatKind::compressed;
}

std::string TexturesAhead::after_present(std::int64_t frame, bool fight,
                                         std::optional<std::int64_t> since_fight) {
    if (!settings_.on)
        return {};
    const nvn_texture* const newest = hooks_.newest ? hooks_.newest() : nullptr;
    if (newest && newest == newest_)
        return {};  // nothing made since the last complete walk
    const std::vector<nvn_texture*> list = hooks_.list();
    if (list.empty() || list.back() == stop_)
        return {};
    const bool calm = !fight && (!since_fight || *since_fight >= settings_.calm_after);
    const auto budget = calm ? settings_.calm_budget : settings_.near_budget;
    const Clock::time_point start = hooks_.now();
    bool pending = false;
    int made = 0;
    // Newest first, down to the stop point.
    for (auto at = list.rbegin(); at != list.rend() && *at != stop_; ++at) {
        nvn_texture& texture = **at;
        std::int64_t& stamp = texture.ahead_stamp;
        if (stamp == done)
            continue;
        if (texture.finalized || hooks_.has_image(texture)) {
            stamp = done;
            if (hooks_.drop_preparation)
                hooks_.drop_preparation(texture);
            continue;
        }
        if (!can_be_made_ahead(texture)) {
            stamp = done;
            continue;
        }
        if (stamp == 0) {
            // The plus one keeps a first sight in frame 0 apart from the 0 of a record not seen
            // yet. A texture first seen in frame 10 gets 11; it waits in frame 11 (11 - 10 = 1)
            // and may be made from frame 12 on (12 - 10 = 2).
            stamp = frame + 1;
            pending = true;
            continue;
        }
        if (frame - (stamp - 1) < frames_left_to_fill) {
            pending = true;
            continue;
        }
        // A texture converted on the CPU goes to the background workers first; near a fight it
        // waits for its converted texels.
        const Preparation preparation =
            hooks_.prepare ? hooks_.prepare(texture) : Preparation::not_needed;
        const bool unprepared =
            preparation == Preparation::refused || preparation == Preparation::not_offered;
        if (preparation == Preparation::taken || (!calm && unprepared)) {
            pending = true;
            continue;
        }
        const bool prepared = preparation == Preparation::ready;
        // The budget counts only after the first texture, so one large texture cannot block the
        // walks for good. Near a fight, a texture of 512 KB needs 2 * 512 KB + 1 MB = 2 MB of room
        // in the ring. Converted texels lift the size limit but not the demand on the ring.
        if ((made > 0 && hooks_.now() - start >= budget) ||
            (!calm && ((!prepared && texture.data_span > settings_.near_fight_bytes) ||
                       (hooks_.ring_room &&
                        hooks_.ring_room() < 2 * texture.data_span + settings_.ring_spare)))) {
            pending = true;
            continue;
        }
        const Clock::time_point before = hooks_.now();
        hooks_.make(texture);
        counters_.make_time += hooks_.now() - before;
        if (hooks_.drop_preparation)
            hooks_.drop_preparation(texture);
        stamp = done;
        ++made;
        ++counters_.made;
        counters_.made_bytes += texture.data_span;
    }
    const auto walk = hooks_.now() - start;
    ++counters_.walks;
    counters_.walk_time += walk;
    counters_.longest_walk = std::max(counters_.longest_walk, walk);
    if (!pending) {
        stop_ = list.back();
        // This value was read before the list, so a record made between the two reads differs from
        // it and the list is read again. Read after the list, it could stand for a texture the
        // walk never saw.
        newest_ = newest;
    }
    if (settings_.hold_log && walk > worth_a_line && slow_lines_ < most_slow_lines) {
        ++slow_lines_;
        return core::string_printf(
            "nvn_vk_tex: frame %lld (%s): %d textures made ahead after the present in %.1f ms\n",
            static_cast<long long>(frame), calm ? "far from a fight" : "in or near a fight", made,
            ms(walk));
    }
    return {};
}

}  // namespace ks::gfx::vk
