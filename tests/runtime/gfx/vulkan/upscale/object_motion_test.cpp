/*
 * Steps ObjectMotion through numbered frames and checks which draws it chooses for motion and why
 * it refuses the others. A draw needs its object block's bytes from last frame, found at its own
 * address or at the one named in the pair table, then last frame's camera, and then a ready
 * pipeline. History builds up only through frame_begin and choose, so tests run earlier frames
 * before the one they check. The fixture owns the pair table and the block bytes, and tests edit
 * both between calls.
 */
#include "gfx/vulkan/upscale/object_motion.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace ks::gfx::vk {
namespace {

// Draws view `object` and `camera` here, so writing to object[0] changes what the next choose()
// sees, while the bytes kept from an earlier frame stay as they were.
struct Fixture {
    std::vector<MotionPair> pairs = std::vector<MotionPair>(motion_pair_buckets);
    std::array<std::byte, 64> camera{};
    std::array<std::byte, 256> object{};
    int pipelines_asked = 0;

    // The lambda holds `this`, so a draw must not outlive its fixture. Its counter shows whether
    // choose() got as far as asking for a pipeline.
    MotionDraw pre_pass(std::uint64_t object_address, VkExtent2D depth = {1280, 720}) {
        return {.object = ConstantBlock{object_address, object},
                .camera = ConstantBlock{0x9000, camera},
                .depth_live = true,
                .depth_size = depth,
                .pipeline_ready = [this] {
                    ++pipelines_asked;
                    return true;
                }};
    }

    // The block at 0x1000 seen in frames 1 and 2, the second keeping its camera, and `next`
    // begun.
    void two_frames_seen(ObjectMotion& motion, std::int64_t next = 3) {
        // Two frames are needed: in frame 1 the block has no previous bytes and the draw is
        // refused before its camera is kept; in frame 2 it has them and its camera is kept. Frame
        // 3 is then the first that can find both.
        for (const std::int64_t frame : {1, 2}) {
            motion.frame_begin(frame);
            motion.choose(pre_pass(0x1000), true);
        }
        motion.frame_begin(next);
    }
};

TEST(ObjectMotionTest, AMovedObjectOfThePrePassIsChosen) {
    Fixture f;
    ObjectMotion motion({}, f.pairs);
    motion.frame_begin(1);
    EXPECT_EQ(motion.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::no_previous);
    EXPECT_TRUE(motion.camera(1).empty()) << "a draw refused before its camera keeps none";
    motion.frame_begin(2);
    EXPECT_EQ(motion.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::camera)
        << "frame 1 kept no camera";
    EXPECT_EQ(motion.camera(2).size(), f.camera.size());
    motion.frame_begin(3);
    // Block and camera are both known by now, but the object's bytes equal those of frame 2, so
    // there is no motion to draw.
    EXPECT_EQ(motion.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::still);
    motion.frame_begin(4);
    f.object[8] = std::byte{7};  // the object moved
    const MotionChoice choice = motion.choose(f.pre_pass(0x1000), true);
    ASSERT_EQ(choice.refusal, MotionRefusal::none);
    EXPECT_EQ(choice.previous_object.size(), 256u);
    EXPECT_EQ(choice.previous_object[8], std::byte{0}) << "last frame's bytes";
    EXPECT_EQ(choice.previous_camera.size(), 64u);
    EXPECT_EQ(motion.blocks(), 1u);
    EXPECT_EQ(motion.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::none)
        << "a block is copied once a frame";
    EXPECT_EQ(motion.blocks(), 1u);

    // With `all` set, the unchanged block that was refused as still above is chosen.
    ObjectMotion all({.all = true}, f.pairs);
    f.two_frames_seen(all);
    EXPECT_EQ(all.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::none);
}

TEST(ObjectMotionTest, TheGameNamesWhereABlockLayLastFrame) {
    Fixture f;
    ObjectMotion motion({}, f.pairs);
    f.two_frames_seen(motion);
    f.object[0] = std::byte{1};
    EXPECT_EQ(motion.choose(f.pre_pass(0x2000), true).refusal, MotionRefusal::no_previous);
    // A pair is the address now and the address last frame, stored in the bucket of the address
    // now. The lookup of 0x2000 then finds the bytes drawn at 0x1000 in frame 2. The same draw was
    // refused one line earlier, so a refusal isn't remembered for the rest of the frame.
    f.pairs[motion_pair_bucket(0x2000)] = {0x2000, 0x1000};
    EXPECT_EQ(motion.choose(f.pre_pass(0x2000), true).refusal, MotionRefusal::none);
}

// The counts of KS_FSR_MVLOG: a block counts once a frame, as new; with last frame's bytes when
// its own or its named slot was drawn then, and changed when they differ.
TEST(ObjectMotionTest, AFramesBlocksAreCountedForTheLog) {
    Fixture f;
    ObjectMotion motion({}, f.pairs);
    motion.frame_begin(1);
    motion.choose(f.pre_pass(0x1000), true);
    motion.choose(f.pre_pass(0x3000), true);
    motion.frame_begin(2);
    motion.clear_counts();
    f.pairs[motion_pair_bucket(0x2000)] = {0x2000, 0x1000};  // moved from 0x1000
    f.pairs[motion_pair_bucket(0x4000)] = {0x4000, 0x5000};  // named, but 0x5000 was not drawn
    motion.choose(f.pre_pass(0x2000), true);
    motion.choose(f.pre_pass(0x2000), true);  // seen again: not a new block
    motion.choose(f.pre_pass(0x4000), true);
    f.object[0] = std::byte{1};
    motion.choose(f.pre_pass(0x3000), true);  // in place, with other bytes
    motion.choose({.colour_targets = true, .object = ConstantBlock{0x6000, f.object}}, true);
    // Four draws, 0x2000 twice, 0x4000 and 0x3000, give three blocks; the draw with colour targets
    // isn't counted. 0x2000 (through 0x1000) and 0x3000 (in place) have previous bytes, and only
    // those of 0x3000 differ. 0x3000 is also the unnamed one, having no pair, and 0x4000 is the
    // one whose named address wasn't drawn.
    const MotionFrameCounts& counts = motion.counts();
    EXPECT_EQ(counts.pre_pass_draws, 4);
    EXPECT_EQ(counts.blocks, 3);
    EXPECT_EQ(counts.with_previous, 2);
    EXPECT_EQ(counts.changed, 1);
    EXPECT_EQ(counts.unnamed, 1);
    EXPECT_EQ(counts.not_drawn, 1);
    EXPECT_EQ(motion.camera(2).size(), f.camera.size());
    EXPECT_TRUE(motion.camera(3).empty());
}

TEST(ObjectMotionTest, OtherDrawsAreRefused) {
    struct Case {
        const char* what;
        MotionRefusal refusal;
        void (*change)(MotionDraw&, bool& upscaler);
    };
    // The two depth sizes fail for different reasons. 1280 x 1024 is as wide as the accepted 1280
    // x 720 but has another shape (1.25 against 1.78), while 320 x 180 has the same shape and is
    // too small.
    const Case cases[] = {
        {"colour targets", MotionRefusal::not_a_pre_pass,
         [](MotionDraw& d, bool&) { d.colour_targets = true; }},
        {"no object constants", MotionRefusal::not_a_pre_pass,
         [](MotionDraw& d, bool&) { d.object.reset(); }},
        {"the upscaler off", MotionRefusal::upscaler_off,
         [](MotionDraw&, bool& on) { on = false; }},
        {"1280 x 1024", MotionRefusal::depth_target,
         [](MotionDraw& d, bool&) { d.depth_size = {1280, 1024}; }},
        {"narrow", MotionRefusal::depth_target,
         [](MotionDraw& d, bool&) { d.depth_size = {320, 180}; }},
        {"the draw code's refusal", MotionRefusal::no_previous,
         [](MotionDraw& d, bool&) { d.refused = true; }},
        {"no camera", MotionRefusal::camera, [](MotionDraw& d, bool&) { d.camera.reset(); }},
        {"no pipeline yet", MotionRefusal::no_pipeline,
         [](MotionDraw& d, bool&) { d.pipeline_ready = [] { return false; }; }},
    };
    for (const Case& c : cases) {
        Fixture f;
        ObjectMotion motion({}, f.pairs);
        f.two_frames_seen(motion);
        // Moves the object, so that without the row's change the draw would be chosen and not
        // refused as still.
        f.object[0] = std::byte{1};
        // 0x3000 was never drawn, so it is refused first; the draw that follows must still get its
        // own row's reason.
        ASSERT_EQ(motion.choose(f.pre_pass(0x3000), true).refusal, MotionRefusal::no_previous);
        MotionDraw draw = f.pre_pass(0x1000);
        bool upscaler = true;
        c.change(draw, upscaler);
        EXPECT_EQ(motion.choose(draw, upscaler).refusal, c.refusal) << c.what;
        // Only a draw with last frame's block and camera may claim a pipeline for its stage.
        if (c.refusal != MotionRefusal::no_pipeline)
            EXPECT_EQ(f.pipelines_asked, 0) << c.what;
    }
    Fixture f;
    ObjectMotion off({.on = false}, f.pairs);
    f.two_frames_seen(off);
    EXPECT_EQ(off.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::off);
    // The frame's camera is the first one a chosen draw brought; another is refused.
    ObjectMotion cameras({}, f.pairs);
    f.two_frames_seen(cameras);
    f.object[0] = std::byte{1};
    EXPECT_EQ(cameras.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::none);
    MotionDraw other = f.pre_pass(0x1000);
    // The bytes are the same and only the address differs, so a camera is told apart by where it
    // lies.
    other.camera->address = 0x9100;
    EXPECT_EQ(cameras.choose(other, true).refusal, MotionRefusal::camera);
    ObjectMotion gap({}, f.pairs);
    f.object[0] = std::byte{0};
    // Frame 4 is begun straight after frame 2. The refusal expected is the camera's and not
    // no_previous, so the block of frame 2 still counts as last seen, while the camera has to come
    // from frame 3 itself.
    f.two_frames_seen(gap, 4);  // no camera of frame 3
    f.object[0] = std::byte{1};
    EXPECT_EQ(gap.choose(f.pre_pass(0x1000), true).refusal, MotionRefusal::camera);
}

}  // namespace
}  // namespace ks::gfx::vk
