// The render thread's settings job: what the settings panel changed takes effect while the game
// runs (sampler settings, the present mode, the resolution scale), and while the panel holds the
// game, which then presents nothing, the last picture is shown again with the panel over it.
//
// Render thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct SettingsTargets {
    // The panel's pending change flags (overlay.h), returned and cleared.
    std::function<unsigned()> take_flags;
    // The settings as they are now.
    std::function<options::gfx_options()> options;
    // Waits for the GPU, for what follows changes objects that recorded commands use.
    std::function<void()> wait_all;
    // Samplers made again with the options' filtering and LOD bias: their number, or nothing when
    // too many are kept already.
    std::function<std::optional<std::size_t>(const options::gfx_options&)> change_samplers;
    std::function<void(const options::gfx_options&)> change_present_mode;
    std::function<void(float scale)> change_resolution_scale;
    std::function<bool()> panel_open;
    // The last picture once more, with the overlays as they are now.
    std::function<void()> show_again;
};

struct SettingsJobCounters {
    std::uint64_t runs = 0;
    std::uint64_t sampler_changes = 0, present_mode_changes = 0, scale_changes = 0;
    std::uint64_t shown_again = 0;
};

class SettingsJob {
public:
    explicit SettingsJob(SettingsTargets targets) : targets_(std::move(targets)) {}

    void run();

    const SettingsJobCounters& counters() const { return counters_; }

private:
    SettingsTargets targets_;
    SettingsJobCounters counters_;
};

}  // namespace ks::gfx::vk
