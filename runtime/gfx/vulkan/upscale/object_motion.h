// The choice of the draws that are drawn a second time for object motion vectors: the game's
// depth-only pre-pass draws whose object constants changed since the previous frame. Each object
// block seen in a frame is copied once; the previous frame's copy is found by the block's address,
// or by the address the game library names for it in its table of pairs. The draw code asks at
// each draw; the pipelines and the pass that draws the chosen ones are the draw path's.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/upscale/game_exports.h"

namespace ks::gfx::vk {

struct MotionSettings {
    bool on = true;    // KS_FSR_MV, and what the device can do (decided once)
    bool all = false;  // KS_FSR_MV_ALL: also objects whose constants did not change
    static constexpr std::size_t largest_object = 65536;
    static constexpr std::size_t largest_camera = 4096;
};

// A constant block as the draw sees it in guest memory.
struct ConstantBlock {
    std::uint64_t address = 0;
    std::span<const std::byte> bytes;
};

struct MotionDraw {
    bool colour_targets = false;          // the draw binds a colour target
    std::optional<ConstantBlock> object;  // constant buffer 14, when the vertex stage reads it
    std::optional<ConstantBlock> camera;  // constant buffer 3
    bool depth_live = false;
    VkExtent2D depth_size{};
    bool refused = false;  // the draw code's own reasons
    // Whether a motion-vector pipeline exists for its stage and depth; asked only of a draw that
    // passed every other check, since asking claims a pipeline for the stage.
    std::function<bool()> pipeline_ready;
};

enum class MotionRefusal : std::uint8_t {
    none,
    not_a_pre_pass,  // colour targets, or no object constants
    upscaler_off,
    depth_target,  // not live, narrower than 640 or not 16:9
    no_previous,   // no copy of last frame's object block
    off,           // object motion vectors are off
    camera,        // no camera, another camera, or none last frame
    no_pipeline,
    still,  // the object did not move
};

// What the choices of one frame met, for KS_FSR_MVLOG.
struct MotionFrameCounts {
    int pre_pass_draws = 0;  // candidates
    int blocks = 0;          // new in the frame
    int with_previous = 0;   // new blocks with last frame's bytes
    int changed = 0;         // of those, the ones whose bytes changed
    int unnamed = 0;         // new blocks the game named no previous slot for
    int not_drawn = 0;       // new blocks whose named slot was not drawn last frame
};

struct MotionChoice {
    MotionRefusal refusal = MotionRefusal::none;
    std::span<const std::byte> previous_object;  // valid until the next frame begins
    std::span<const std::byte> previous_camera;
};

class ObjectMotion {
public:
    ObjectMotion(MotionSettings settings, std::span<const MotionPair> pairs)
        : settings_(settings), pairs_(pairs) {}

    // At each present: this frame's copies become the previous frame's.
    void frame_begin(std::int64_t game_frame);

    MotionChoice choose(const MotionDraw& draw, bool upscaler_on);

    std::size_t blocks() const { return current_.entries.size(); }
    std::int64_t frame() const { return frame_; }
    // The frame's first camera block, when that frame kept one.
    std::span<const std::byte> camera(std::int64_t game_frame) const;
    const MotionFrameCounts& counts() const { return counts_; }
    void clear_counts() { counts_ = {}; }

private:
    struct Table {
        std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> entries;
        std::vector<std::byte> bytes;

        std::span<const std::byte> find(std::uint64_t address) const;
        void add(const ConstantBlock& block);
        void clear() {
            entries.clear();
            bytes.clear();
        }
    };
    struct Camera {
        std::vector<std::byte> bytes;
        std::uint64_t address = 0;
        std::int64_t frame = -1;
    };

    MotionSettings settings_;
    std::span<const MotionPair> pairs_;
    Table current_, previous_;
    Camera cameras_[2];
    std::int64_t frame_ = 0;
    MotionFrameCounts counts_;
};

}  // namespace ks::gfx::vk
