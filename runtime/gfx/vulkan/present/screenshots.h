// Screenshots of the game's window texture as the game left it (before scaling and overlays): the
// frames KS_SHOT and KS_SHOT_EVERY name, fight frames and numbered steps, as 24-bit BMP files.
// They are read through Textures::shot and written by the screenshot writer's thread.
//
// Render thread only. Taking one waits for the GPU, which is what a chosen frame may cost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/files.h"
#include "gfx/common/frame_markers.h"
#include "gfx/common/renderer.h"
#include "gfx/common/shot_writer.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/images/textures.h"

namespace ks::gfx::vk {

// Frames are counted from 1.
struct ShotSettings {
    Path folder;                        // KS_SHOT_DIR
    std::optional<std::int64_t> frame;  // KS_SHOT
    std::int64_t every = 0;             // KS_SHOT_EVERY, within KS_SHOT_FROM .. KS_SHOT_TO
    std::int64_t from = 0;
    std::int64_t to = 2147483647;
    // KS_SHOT_BURST "n,k,s": in fight frames, those whose fight-frame count c has c >= s and
    // c mod n < k. No burst without a period.
    std::int64_t burst_period = 0, burst_frames = 0, burst_start = 0;
    std::int64_t battle = -1;  // KS_SHOT_BATTLE: the number of the battle frame to save
    Path trigger_folder;       // TEMP ("." without it): where a triggered capture is saved
    // KS_VK_CAPKEY: the virtual key whose press saves the next 12 frames; any value below 2 is
    // F9. 0: none.
    int capture_key = 0;
    // KS_VK_SHOT_NATIVE: a window texture drawn at the resolution scale is saved at its own
    // size rather than the game's.
    bool native = false;

    bool wants(std::int64_t number) const {
        return number == frame ||
               (every > 0 && number >= from && number <= to && number % every == 0);
    }
    Path path(const std::string& name) const { return folder.empty() ? Path(name) : folder / name; }

    static ShotSettings from_environment();
};

class Screenshots {
public:
    static constexpr int capture_series = 12;
    // A captured frame's draw tag is this plus its number, modulo this.
    static constexpr std::int64_t capture_tag_base = 100000;

    // `key_down` answers whether a virtual key is held; only the capture key asks it.
    Screenshots(Textures& textures, ShotSettings settings,
                std::function<bool(int key)> key_down = {},
                ShotFileSettings files = ShotFileSettings::from_environment("nvn_vk"));

    const ShotSettings& settings() const { return settings_; }
    // The triggered capture: the draw diagnostics raise a flag as their trigger file appears;
    // `take_trigger` answers it and clears it.
    void set_capture_trigger(std::function<bool()> take_trigger) {
        take_trigger_ = std::move(take_trigger);
    }

    // Hands the texture's picture to the writer as `path`; textures of other formats than 8-bit
    // RGBA or BGRA are refused with a line.
    bool save(nvn_texture& texture, const Path& path);
    // Until every picture handed over is written.
    void wait() { writer_.wait(); }

    // The checks of a present, with the window texture's image (null without one) as the game
    // left it: a numbered step, a fight frame, and the frames the settings name.
    // `fight` and `battles` are the frame before's fight mark and the battle frames so far.
    void take(Image* source, const PresentRequest& request, std::int64_t frame,
              FrameMarkers& markers, bool fight = false, std::uint64_t battles = 0);

    std::uint64_t saved() const { return saved_; }

private:
    Textures& textures_;
    const ShotSettings settings_;
    std::uint64_t saved_ = 0;
    std::int64_t fight_frames_ = 0;  // for the burst
    bool battle_saved_ = false;
    std::function<bool()> take_trigger_;
    std::function<bool(int)> key_down_;
    bool key_was_down_ = false;
    int series_left_ = 0;
    std::int64_t presses_ = 0;
    ShotWriter writer_;  // last: it writes what is queued before the rest goes
};

}  // namespace ks::gfx::vk
