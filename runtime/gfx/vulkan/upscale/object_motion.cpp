/*
 * Decides for each draw whether it is drawn again with last frame's object and camera bytes. Two
 * tables hold the object blocks of this frame and the last, and two camera slots are picked by the
 * parity of the frame number. frame_begin must run between frames, since it turns this frame's
 * table into the previous one. choose stores the draw's object before most of its checks, so a
 * draw refused now can still serve as the earlier copy in the next frame.
 */
#include "gfx/vulkan/upscale/object_motion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ks::gfx::vk {
namespace {

MotionChoice refusal(MotionRefusal why) {
    MotionChoice choice;
    choice.refusal = why;
    return choice;
}

}  // namespace

std::span<const std::byte> ObjectMotion::Table::find(std::uint64_t address) const {
    const auto found = entries.find(address);
    if (found == entries.end())
        return {};
    return std::span(bytes).subspan(found->second.first, found->second.second);
}

void ObjectMotion::Table::add(const ConstantBlock& block) {
    // The first copy in a frame wins: a later block at the same address is ignored, even with
    // other bytes or another length.
    if (entries.contains(block.address))
        return;
    // The offset is the size before the append, so this must come before the insert. Offsets stay
    // right when the vector reallocates, where pointers would not.
    entries.emplace(block.address, std::pair{bytes.size(), block.bytes.size()});
    bytes.insert(bytes.end(), block.bytes.begin(), block.bytes.end());
}

void ObjectMotion::frame_begin(std::int64_t game_frame) {
    std::swap(current_, previous_);
    current_.clear();
    frame_ = game_frame;
}

std::span<const std::byte> ObjectMotion::camera(std::int64_t game_frame) const {
    // Frame 8 uses slot 0 and frame 9 slot 1. Frame 10 overwrites slot 0, so the stored frame
    // number is compared as well.
    const Camera& kept = cameras_[game_frame & 1];
    return kept.frame == game_frame ? std::span(kept.bytes) : std::span<const std::byte>{};
}

MotionChoice ObjectMotion::choose(const MotionDraw& draw, bool upscaler_on) {
    if (draw.colour_targets || !draw.object ||
        draw.object->bytes.size() > MotionSettings::largest_object)
        return refusal(MotionRefusal::not_a_pre_pass);
    if (!upscaler_on)
        return refusal(MotionRefusal::upscaler_off);
    const VkExtent2D size = draw.depth_size;
    // 16:9 is tested without division: 1366x768 gives 12294 - 12288 = 6 and passes, 1280x800 gives
    // -1280 and is refused. The 64-bit casts keep the difference signed.
    if (!draw.depth_live || size.width < 640 ||
        std::abs(9 * std::int64_t(size.width) - 16 * std::int64_t(size.height)) > 128)
        return refusal(MotionRefusal::depth_target);

    const ConstantBlock& object = *draw.object;
    ++counts_.pre_pass_draws;
    // Asked before add, after which the address would be present for every draw.
    const bool new_block = !current_.entries.contains(object.address);
    current_.add(object);
    std::uint64_t earlier = object.address;
    bool named = false;
    if (!pairs_.empty()) {
        // Read as the game left it; the game writes the table while it records the frame.
        const MotionPair& pair = pairs_[motion_pair_bucket(object.address)];
        // Different addresses can share a bucket, so the pair counts only if it names this very
        // block. Otherwise the block's own address is looked up.
        if (pair.block == object.address && pair.previous_block != 0) {
            earlier = pair.previous_block;
            named = true;
        }
    }
    const std::span<const std::byte> previous_object = previous_.find(earlier);
    if (new_block) {
        ++counts_.blocks;
        counts_.unnamed += !named;
        counts_.not_drawn += named && previous_object.empty();
        if (!previous_object.empty() && previous_object.size() >= object.bytes.size()) {
            ++counts_.with_previous;
            counts_.changed +=
                !std::equal(object.bytes.begin(), object.bytes.end(), previous_object.begin());
        }
    }
    // An empty object would pass the size comparison as 0 < 0, hence the separate test for empty.
    if (draw.refused || previous_object.size() < object.bytes.size() || previous_object.empty())
        return refusal(MotionRefusal::no_previous);
    if (!settings_.on)
        return refusal(MotionRefusal::off);

    // The frame's camera is the first that a draw with a previous copy of its object brings.
    if (!draw.camera || draw.camera->bytes.empty() ||
        draw.camera->bytes.size() > MotionSettings::largest_camera)
        return refusal(MotionRefusal::camera);
    Camera& now = cameras_[frame_ & 1];
    if (now.frame != frame_) {
        now.bytes.assign(draw.camera->bytes.begin(), draw.camera->bytes.end());
        now.address = draw.camera->address;
        now.frame = frame_;
    }
    if (now.address != draw.camera->address)
        return refusal(MotionRefusal::camera);
    const Camera& before = cameras_[(frame_ + 1) & 1];
    // After a gap in the frames the other slot carries an older number and is refused. A shorter
    // earlier block is refused too, as it could not cover the current one.
    if (before.frame != frame_ - 1 || before.bytes.size() < now.bytes.size())
        return refusal(MotionRefusal::camera);
    if (!draw.pipeline_ready || !draw.pipeline_ready())
        return refusal(MotionRefusal::no_pipeline);
    if (!settings_.all &&
        std::equal(object.bytes.begin(), object.bytes.end(), previous_object.begin()))
        return refusal(MotionRefusal::still);
    return {MotionRefusal::none, previous_object.first(object.bytes.size()),
            std::span(before.bytes)};
}

}  // namespace ks::gfx::vk
