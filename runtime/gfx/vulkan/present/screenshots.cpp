/*
 * Reads the screenshot settings from environment variables and, at a present, decides which of
 * several independent rules want the window texture saved. The rules run one after another in
 * take(), so one present can write several files under different names. They all go through
 * save(), which gets the picture from the textures and hands it to the writer. The fight, key and
 * battle rules keep state between presents, so take() must run once for each present.
 */
#include "gfx/vulkan/present/screenshots.h"

#include <cstdio>
#include <filesystem>

#include "base/env.h"
#include "core/printf.h"
#include "core/trace.h"

namespace ks::gfx::vk {
ShotSettings ShotSettings::from_environment() {
    ShotSettings settings;
    settings.folder = env::path("KS_SHOT_DIR").value_or(Path());
    settings.frame = env::integer("KS_SHOT");
    settings.every = env::integer("KS_SHOT_EVERY").value_or(0);
    settings.from = env::integer("KS_SHOT_FROM").value_or(0);
    settings.to = env::integer("KS_SHOT_TO").value_or(2147483647);
    // All three numbers must parse and the period be at least 1, or the burst stays off; take()
    // divides by the period. With "60,2,100", fight frames 120 and 121 are saved, then 180 and
    // 181; frame 100 is not, as 100 mod 60 is 40.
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
    settings.trigger_folder = env::path("TEMP").value_or(".");
    settings.native = env::integer("KS_VK_SHOT_NATIVE").value_or(0) != 0;
    if (env::is_set("KS_VK_CAPKEY")) {
        const std::int64_t key = env::integer("KS_VK_CAPKEY").value_or(0);
        settings.capture_key = key < 2 ? 120 : static_cast<int>(key);
    }
    return settings;
}

Screenshots::Screenshots(Textures& textures, ShotSettings settings,
                         std::function<bool(int key)> key_down, ShotFileSettings files)
    : textures_(textures),
      settings_(std::move(settings)),
      key_down_(std::move(key_down)),
      writer_(files) {
    if (settings_.capture_key != 0)
        core::buffered_printf(
            "nvn_vk_capture: key 0x%x saves %d consecutive frames (KS_VK_CAPKEY)\n",
            settings_.capture_key, capture_series);
}

void Screenshots::take(Image* source, const PresentRequest& request, std::int64_t frame,
                       FrameMarkers& markers, bool fight, std::uint64_t battles) {
    // Without a picture the draw tag must still be ended, so both ways through call
    // nvn_drawtag_end once. A fight frame without a picture is not counted for the burst either.
    if (!source || !request.texture) {
        markers.nvn_drawtag_end();
        return;
    }
    nvn_texture& texture = *request.texture;
    // The step is asked for before the draw tag ends. Its number comes one higher than the one in
    // the file name, as 0 means no step: 1 gives step_000.bmp.
    if (const std::int32_t step = markers.nvn_shot_step_take())
        save(texture, settings_.path(core::string_printf("step_%03d.bmp", step - 1)));
    markers.nvn_drawtag_end();
    if (request.fight_frame != 0) {
        save(texture, settings_.path(core::string_printf("fight_%05d.bmp", request.fight_frame)));
        core::buffered_printf("shot: fight frame %d saved at presented frame %lld (Vulkan)\n",
                              request.fight_frame, static_cast<long long>(frame));
    }
    // A capture asked for from outside: the draw diagnostics saw their trigger file appear.
    if (take_trigger_ && take_trigger_())
        save(texture, settings_.trigger_folder /
                          core::string_printf("uwcap_%lld.bmp", static_cast<long long>(frame)));
    if (settings_.wants(frame))
        save(texture,
             settings_.path(core::string_printf("frame_%lld.bmp", static_cast<long long>(frame))));
    if (settings_.burst_period >= 1 && fight) {
        // Counts presents marked as fight, not presented frames, so a burst's rhythm holds still
        // while no fight runs.
        const std::int64_t count = ++fight_frames_;
        if (count >= settings_.burst_start &&
            count % settings_.burst_period < settings_.burst_frames)
            save(texture, settings_.path(core::string_printf("burst_%06lld_%lld.bmp",
                                                             static_cast<long long>(count),
                                                             static_cast<long long>(frame))));
    }
    // The capture key: a press, after the key was up, starts a series unless one runs.
    if (settings_.capture_key != 0 && key_down_) {
        const bool down = key_down_(settings_.capture_key);
        // A held key starts one series, for it must be seen up before it counts again. A press
        // while a series runs is ignored.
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
            // The press's own present gives the first picture, so 12 pictures span this present
            // and the next 11. The tag is set for the frame to come because this one is already
            // drawn: at frame 41 the next gets 100042.
            --series_left_;
            save(texture, settings_.path(core::string_printf("cap_%02lld_%lld.bmp",
                                                             static_cast<long long>(presses_),
                                                             static_cast<long long>(frame))));
            // The draws of the series' next frame are tagged, so that its trace goes with it.
            if (series_left_ > 0)
                markers.tag_next_frame(
                    static_cast<std::int32_t>(capture_tag_base + (frame + 1) % capture_tag_base));
        }
    }
    // Settings below 1 never match, which covers the default of -1. The flag keeps later presents
    // with the same battle count from saving the picture again.
    if (settings_.battle >= 1 && !battle_saved_ &&
        battles == static_cast<std::uint64_t>(settings_.battle)) {
        battle_saved_ = true;
        const Path path = settings_.path(
            core::string_printf("battle_%d.bmp", static_cast<int>(settings_.battle)));
        save(texture, path);
        core::buffered_printf("nvn_vk: picture of battle frame %d saved at frame %lld: %s\n",
                              static_cast<int>(settings_.battle), static_cast<long long>(frame),
                              path);
    }
}

bool Screenshots::save(nvn_texture& texture, const Path& path) {
    std::optional<Shot> shot = textures_.shot(texture, path, settings_.native);
    // No shot means nothing is queued or counted. saved_ counts pictures handed to the writer,
    // which may still be writing them.
    if (!shot)
        return false;
    writer_.write(std::move(*shot));
    ++saved_;
    return true;
}

}  // namespace ks::gfx::vk
