// The overlay's state behind the functions of overlay.h: what is shown, the pictures composed for
// it and their versions. One lock guards it all; the clock is passed in, so that tests choose it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "display/canvas/canvas.h"
#include "display/overlay/frame_times.h"
#include "display/overlay/overlay.h"
#include "display/overlay/splash.h"

namespace ks::display {

struct OverlaySettings {
    bool frame_time_overlay = false;  // graphics.ini frame_time_overlay
    int frame_rate = 60;              // the target, for the graph's guide line

    static OverlaySettings from_options();
};

class Overlay {
public:
    using Clock = FrameTimes::Clock;

    explicit Overlay(OverlaySettings settings);

    OverlayMode mode() const;
    void note_frame(Clock::time_point now);
    void set_panel(const OverlayPanel& panel);
    void set_gpu_compose(bool on);

    bool compose(int window_width, int window_height, OverlayPicture& picture,
                 Clock::time_point now);
    void copy_picture(std::uint8_t* destination) const;
    bool copy_layer(int layer, std::uint8_t* destination) const;
    OverlayTexture texture(int index) const;
    int build_gpu_draw_list(int canvas_width, int canvas_height, SpriteDraw* draws, int capacity,
                            bool& background, Clock::time_point now) const;

    void splash_set(const SplashProgress& progress, Clock::time_point now);
    void splash_clear();
    unsigned take_flags();
    bool panel_settled() const;

private:
    OverlayMode mode_locked() const;
    int draws_locked(int canvas_width, int canvas_height, SpriteDraw* draws, int capacity,
                     bool& background, Clock::time_point now) const;

    const OverlaySettings settings_;
    mutable std::mutex lock_;
    OverlayPanel panel_;
    bool gpu_compose_ = false;
    FrameTimes frame_times_;
    std::optional<SplashProgress> splash_;
    Clock::time_point splash_since_{};
    std::vector<SpritePictureData> sprite_pictures_;

    // The last composition: its mode, place, the still picture and the two layers (premultiplied),
    // the full CPU composition, and the version that changes with their content.
    OverlayMode composed_mode_ = OverlayMode::none;
    OverlayPicture composed_;
    std::vector<std::uint8_t> picture_, layers_[2], cpu_composed_;
    bool layer_filled_[2] = {false, false};
    std::uint64_t content_hash_ = 0;
};

}  // namespace ks::display
