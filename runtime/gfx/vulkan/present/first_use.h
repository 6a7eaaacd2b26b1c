// What each presented frame cost in things made at their first use: pipelines drawn for the first
// time and textures made or read at a draw. Battle frames after the first 30 are summed for the
// exit report, with a line per frame under KS_VK_FIRSTLOG and a line for a frame that spent more
// than 3 ms on textures under KS_VK_HOLDLOG. The textures of every frame are summed too.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ks::gfx::vk {

// One frame's figures, the differences of the running counters over the frame.
struct FirstUseFigures {
    std::uint64_t linked = 0;          // pipelines linked at the draw from ready stage libraries
    std::uint64_t compiled = 0;        // pipelines compiled at the draw or waited for
    std::uint64_t new_signatures = 0;  // pass signatures never seen before
    double pipeline_ms = 0;            // the time spent making or waiting for them
    std::uint64_t textures = 0;        // textures made or read at their use
    double texture_ms = 0;
    std::uint64_t texture_bytes = 0;

    std::uint64_t pipelines() const { return linked + compiled; }
};

struct FirstUseSettings {
    bool frame_lines = false;    // KS_VK_FIRSTLOG
    bool texture_lines = false;  // KS_VK_HOLDLOG

    static FirstUseSettings from_environment();
};

// The textures made or read at their use (not those made ahead after a present), in all frames and
// in fight frames.
struct TextureUseSums {
    std::uint64_t count = 0, in_fights = 0;
    double ms = 0, in_fights_ms = 0;
};

class FirstUse {
public:
    static constexpr std::uint64_t battle_frames_skipped = 30;
    static constexpr double slow_ms = 20, slow_texture_ms = 3;
    static constexpr int most_texture_lines = 300;

    explicit FirstUse(FirstUseSettings settings) : settings_(settings) {}

    // After the present of `frame`: `battle_frames` counts this one when it is a battle frame;
    // `since_previous` is nothing at the first present. Answers the lines to print.
    std::string frame_end(std::int64_t frame, bool battle, bool fight, std::uint64_t battle_frames,
                          std::optional<double> since_previous, const FirstUseFigures& figures);

    // The exit report's line: the first-use sums of the battle frames.
    std::string exit_lines() const;

    const TextureUseSums& textures() const { return textures_; }

private:
    struct Sums {
        std::uint64_t frames = 0, slow = 0, with_pipelines = 0, pipelines = 0, linked = 0,
                      compiled = 0, new_signatures = 0, slow_with_pipelines = 0,
                      slow_with_textures = 0;
        double pipeline_ms = 0;
    };

    const FirstUseSettings settings_;
    Sums sums_;
    TextureUseSums textures_;
    int texture_lines_ = 0;
};

}  // namespace ks::gfx::vk
