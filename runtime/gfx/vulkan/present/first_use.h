// What each presented frame cost in things made at their first use: pipelines drawn for the first
// time and textures made or read at a draw. Battle frames after the first 30 are summed for the
// exit report, with a line per frame under KS_VK_FIRSTLOG and a line for a frame that spent more
// than 3 ms on textures under KS_VK_HOLDLOG. The frames' history (battle mark, time between
// presents, GPU time) feeds the exit report's battle figures.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

class FirstUse {
public:
    static constexpr std::int64_t history_frames = 40000;
    static constexpr std::uint64_t battle_frames_skipped = 30;
    static constexpr double slow_ms = 20, slow_texture_ms = 3, fight_slow_ms = 33.4;
    static constexpr int most_texture_lines = 300;

    explicit FirstUse(FirstUseSettings settings) : settings_(settings) {}

    // After the present of `frame`: `battle_frames` counts this one when it is a battle frame;
    // `since_previous` is nothing at the first present; `gpu_ms` is the GPU time of the command
    // buffers that finished since the previous present, when the GPU's times are taken. Answers
    // the lines to print.
    std::string frame_end(std::int64_t frame, bool battle, bool fight, std::uint64_t battle_frames,
                          std::optional<double> since_previous, std::optional<double> gpu_ms,
                          const FirstUseFigures& figures);

    // The exit report's lines: the battle frames' GPU and present times when more than 99 were
    // seen, then the first-use sums.
    std::string exit_lines() const;

private:
    struct Frame {
        bool battle = false;
        float since_previous = 0;
        float gpu_ms = -1;  // not taken
    };
    struct Sums {
        std::uint64_t frames = 0, slow = 0, with_pipelines = 0, pipelines = 0, linked = 0,
                      compiled = 0, new_signatures = 0, slow_with_pipelines = 0,
                      slow_with_textures = 0;
        double pipeline_ms = 0;
    };

    const FirstUseSettings settings_;
    std::vector<Frame> history_;
    Sums sums_;
    int texture_lines_ = 0;
};

}  // namespace ks::gfx::vk
