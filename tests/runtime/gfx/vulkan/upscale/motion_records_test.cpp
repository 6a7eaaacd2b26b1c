/*
 * Takes MotionRecords through its three steps: make() turns a request and a draw's inputs into a
 * waiting record, complete() adds the draw's parameters and puts it on the list, and take() hands
 * over the list for one frame and depth target. The fixture describes a draw that is accepted, and
 * the tests vary the mask, inputs, target, frame or index buffer from there. No device is
 * involved: the handles are made-up numbers that are only compared.
 */
#include "gfx/vulkan/upscale/motion_records.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string_view>

namespace ks::gfx::vk {
namespace {

// bit_cast works whether the Vulkan headers define a handle as a pointer or as a 64-bit integer,
// as long as the sizes match.
template <class Handle>
Handle handle(std::uintptr_t value) {
    return std::bit_cast<Handle>(value);
}

const VkBuffer ring = handle<VkBuffer>(0x100), null_buffer = handle<VkBuffer>(0x200),
               compute = handle<VkBuffer>(0x300);
// Only the addresses count: they stand for two depth targets, and the equal values don't matter.
const int depth = 0, other_depth = 0;

// The inputs that draw() returns point back into the fixture, through `state` for one, so the
// fixture must outlive them.
struct Fixture {
    MotionFixedState state{.cull = VK_CULL_MODE_BACK_BIT, .point_size = 2};
    // c3 (the camera) and c14 (the object) from the ring, c5 a null entry.
    std::array<MotionConstant, 18> constants{};
    std::array<VkVertexInputBindingDescription2EXT, 1> bindings{};
    std::array<VkVertexInputAttributeDescription2EXT, 2> attributes{};
    std::array<VkBuffer, 1> buffers{handle<VkBuffer>(0x400)};
    std::array<VkDeviceSize, 1> offsets{64};
    // Bits 3 and 14 of the mask ask for last frame's camera and object blocks. The pairs are
    // offset and size in the ring, kept clear of this frame's blocks at 0 and 1024 so the two
    // can't be confused.
    MotionRequest request{.pipeline = handle<VkPipeline>(0x500),
                          .previous_mask = (1u << 3) | (1u << 14),
                          .previous_object = {4096, 256},
                          .previous_camera = {8192, 512}};

    // The index is the constant's number. Entry 5 stays empty although draw() sets bit 5 in
    // vertex_constants, which is what makes it a null entry.
    Fixture() {
        constants[3] = {ring, 0, 512};
        constants[14] = {ring, 1024, 256};
        attributes[1].location = 1;
    }

    MotionDrawInputs draw(std::int64_t frame = 2, const void* target = &depth) {
        return {.game_frame = frame,
                .depth_target = target,
                .ring_generation = 7,
                .ring = ring,
                .null_buffer = null_buffer,
                .vertex_constants = (1u << 3) | (1u << 5) | (1u << 14),
                .constants = constants,
                .bindings = bindings,
                .attributes = attributes,
                .buffers = buffers,
                .offsets = offsets,
                .state = &state};
    }
};

TEST(MotionRecordsTest, AChosenDrawIsRecordedWithItsConstantsAndLastFramesBlocks) {
    Fixture f;
    MotionRecords records;
    ASSERT_TRUE(records.make(f.request, f.draw()));
    EXPECT_TRUE(records.started());
    EXPECT_TRUE(records.waiting());
    // Nothing counts before the draw's parameters.
    EXPECT_TRUE(records.take(2, &depth).empty());

    // This second make() takes the place of the record still waiting: two makes and one complete
    // give one record. started() is now false because the list of frame 2 had already begun.
    ASSERT_TRUE(records.make(f.request, f.draw()));
    EXPECT_FALSE(records.started());
    // The index buffer equals the ring passed last, so the draw is accepted although the flag for
    // kept indices is false.
    ASSERT_TRUE(records.complete(
        {.indexed = true, .index_buffer = ring, .count = 36, .vertex_offset = -4}, false, ring));
    EXPECT_FALSE(records.waiting());
    const std::vector<MotionDrawRecord> taken = records.take(2, &depth);
    ASSERT_EQ(taken.size(), 1u);
    const MotionDrawRecord& record = taken[0];
    EXPECT_EQ(record.ring_generation, 7u);
    EXPECT_EQ(record.pipeline, f.request.pipeline);
    EXPECT_EQ(record.binding_count, 1u);
    EXPECT_EQ(record.attribute_count, 2u);
    EXPECT_EQ(record.attributes[1].location, 1u);
    EXPECT_EQ(record.buffers[0], f.buffers[0]);
    EXPECT_EQ(record.offsets[0], 64u);
    EXPECT_EQ(record.state.cull, VkCullModeFlags(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(record.state.point_size, 2);
    EXPECT_EQ(record.params.count, 36u);
    EXPECT_EQ(record.params.vertex_offset, -4);

    struct Want {
        std::uint32_t binding;
        VkBuffer buffer;
        VkDeviceSize offset, range;
    };
    // This frame's constants come first, in the order of their bits (3, 5, 14), then last frame's
    // object and camera blocks. c5 has no buffer of its own, so it gets the null buffer with
    // motion_null_range.
    const std::array<Want, 5> want{{{3, ring, 0, 512},
                                    {5, null_buffer, 0, motion_null_range},
                                    {14, ring, 1024, 256},
                                    {motion_previous_object_binding, ring, 4096, 256},
                                    {motion_previous_camera_binding, ring, 8192, 512}}};
    ASSERT_EQ(record.buffer_binding_count, want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const MotionBufferBinding& got = record.buffer_bindings[i];
        EXPECT_EQ(got.binding, want[i].binding);
        EXPECT_EQ(got.buffer, want[i].buffer);
        EXPECT_EQ(got.offset, want[i].offset);
        EXPECT_EQ(got.range, want[i].range);
    }
    // Taken: the list is empty.
    EXPECT_TRUE(records.take(2, &depth).empty());
}

TEST(MotionRecordsTest, WithoutThePreviousCameraInTheMaskOnlyTheObjectBlockIsAdded) {
    Fixture f;
    f.request.previous_mask = 1u << 14;
    MotionRecords records;
    ASSERT_TRUE(records.make(f.request, f.draw()));
    ASSERT_TRUE(records.complete({.count = 3}, false, ring));
    const std::vector<MotionDrawRecord> taken = records.take(2, &depth);
    ASSERT_EQ(taken.size(), 1u);
    // Three constants and the object block make four, so the object block is at index 3.
    ASSERT_EQ(taken[0].buffer_binding_count, 4u);
    EXPECT_EQ(taken[0].buffer_bindings[3].binding, motion_previous_object_binding);
}

TEST(MotionRecordsTest, DrawsThatCannotBeDrawnAgainMakeNoRecord) {
    struct Case {
        std::string_view name;
        void (*change)(Fixture&, MotionDrawInputs&);
    };
    // Static so that the lambda below can use it without a capture; a lambda with a capture would
    // not convert to the function pointer in Case.
    static std::array<VkVertexInputAttributeDescription2EXT, 17> too_many{};
    const Case cases[] = {
        {"a vertex stream from a compute buffer",
         [](Fixture&, MotionDrawInputs& d) { d.stream_from_compute = true; }},
        {"a constant buffer straight from a compute buffer",
         [](Fixture& f, MotionDrawInputs&) { f.constants[14].buffer = compute; }},
        {"no valid dynamic-state shadow", [](Fixture&, MotionDrawInputs& d) { d.state = nullptr; }},
        {"17 attributes", [](Fixture&, MotionDrawInputs& d) { d.attributes = too_many; }},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        Fixture f;
        MotionRecords records;
        MotionDrawInputs draw = f.draw();
        // The change comes after draw() has returned, so the row that edits f.constants relies on
        // the draw viewing that array rather than holding a copy.
        one.change(f, draw);
        EXPECT_FALSE(records.make(f.request, draw));
        EXPECT_FALSE(records.waiting());
        // With nothing waiting, complete() returns false and adds nothing to the list.
        EXPECT_FALSE(records.complete({.count = 3}, false, ring));
        EXPECT_TRUE(records.take(2, &depth).empty());
    }
}

TEST(MotionRecordsTest, TheListBelongsToTheFirstDepthTargetOfItsFrame) {
    Fixture f;
    MotionRecords records;
    ASSERT_TRUE(records.make(f.request, f.draw(2, &depth)));
    ASSERT_TRUE(records.complete({.count = 3}, false, ring));
    // Another depth target in the same frame: no record.
    EXPECT_FALSE(records.make(f.request, f.draw(2, &other_depth)));
    EXPECT_TRUE(records.take(2, &other_depth).empty());

    // The list was emptied by that take; the next frame starts again, with the other target.
    ASSERT_TRUE(records.make(f.request, f.draw(2, &depth)));
    ASSERT_TRUE(records.complete({.count = 3}, false, ring));
    // A new frame number starts a new list, so the other target, refused within frame 2, can own
    // the list of frame 3.
    ASSERT_TRUE(records.make(f.request, f.draw(3, &other_depth)));
    EXPECT_TRUE(records.started());
    EXPECT_EQ(records.depth_target(), &other_depth);
    ASSERT_TRUE(records.complete({.count = 3}, false, ring));
    // Last frame's record is gone: the pass of frame 2 finds nothing now.
    EXPECT_TRUE(records.take(2, &depth).empty());
}

TEST(MotionRecordsTest, AnIndexedDrawNeedsItsIndicesInTheRingOrKept) {
    Fixture f;
    MotionRecords records;
    const MotionDrawParams elsewhere{.indexed = true, .index_buffer = compute, .count = 6};
    ASSERT_TRUE(records.make(f.request, f.draw()));
    EXPECT_FALSE(records.complete(elsewhere, false, ring));  // dropped
    EXPECT_FALSE(records.waiting());
    ASSERT_TRUE(records.make(f.request, f.draw()));
    EXPECT_TRUE(records.complete(elsewhere, true, ring));  // the indices were kept
    // A draw decided without a record forgets a waiting one: its parameters write nothing.
    ASSERT_TRUE(records.make(f.request, f.draw()));
    records.decided();
    EXPECT_FALSE(records.complete({.count = 3}, false, ring));
    // Of the three makes, one was dropped for its index buffer and one forgotten by decided(); the
    // record with kept indices is the one left.
    EXPECT_EQ(records.take(2, &depth).size(), 1u);
}

}  // namespace
}  // namespace ks::gfx::vk
