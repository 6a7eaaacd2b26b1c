// The records of the draws that are drawn a second time for object motion vectors: while a chosen
// draw is prepared, everything needed to draw it again (its vertex input and buffers, the vertex
// stage's constant buffers from the stream ring, the previous object and camera blocks, the fixed
// state) is copied into a record, which counts once the draw's own parameters complete it. The
// list belongs to one game frame and one depth target; the motion-vector pass takes it.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gfx/vulkan/device/calls.h"
#include "gfx/vulkan/replay/draw_watch.h"

namespace ks::gfx::vk {

// Where a copy lies in the stream ring's buffer.
struct RingCopy {
    VkDeviceSize offset = 0, length = 0;
};

// What the choice of the draw asks for.
struct MotionRequest {
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::uint32_t previous_mask = 0;  // bit 3: the previous camera block is read too
    RingCopy previous_object, previous_camera;
};

// A constant buffer as the draw binds it; a null buffer for a null entry.
struct MotionConstant {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0, range = 0;
};

struct MotionBufferBinding {
    std::uint32_t binding = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0, range = 0;
};

// The fixed state of the draw as the dynamic-state and bind shadows hold it.
struct MotionFixedState {
    VkViewport viewport{};
    VkRect2D scissor{};
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    bool depth_bias = false;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    bool primitive_restart = false;
    std::uint32_t alpha_function = 0;
    float alpha_reference = 0, point_size = 1;
    float bias_constant = 0, bias_clamp = 0, bias_slope = 0;
    bool negative_one_to_one = false;  // the depth mode of -1 to 1
    bool depth_clamp = false;
    bool upper_left = false;  // the window origin: the first row of the picture is its top
};

// How the draw was drawn, as the draw code says after its command.
using MotionDrawParams = RecordedDraw;

inline constexpr std::size_t motion_most_bindings = 17, motion_most_attributes = 16;
inline constexpr std::uint32_t motion_previous_camera_binding = 43,
                               motion_previous_object_binding = 54;
inline constexpr VkDeviceSize motion_null_range = 65536;

struct MotionDrawRecord {
    std::uint64_t ring_generation = 0;  // the ring copies are valid only in this generation
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::uint32_t binding_count = 0, attribute_count = 0;
    std::array<VkVertexInputBindingDescription2EXT, motion_most_bindings> bindings{};
    std::array<VkVertexInputAttributeDescription2EXT, motion_most_attributes> attributes{};
    std::array<VkBuffer, motion_most_bindings> buffers{};
    std::array<VkDeviceSize, motion_most_bindings> offsets{};
    std::uint32_t buffer_binding_count = 0;
    // c1 to c17 at their numbers, then the previous object block, then the previous camera.
    std::array<MotionBufferBinding, 20> buffer_bindings{};
    MotionFixedState state;
    MotionDrawParams params;
};

// One draw's parts, as the draw code has them.
struct MotionDrawInputs {
    std::int64_t game_frame = 0;
    const void* depth_target = nullptr;
    std::uint64_t ring_generation = 0;
    VkBuffer ring = VK_NULL_HANDLE;             // the stream ring's buffer
    VkBuffer null_buffer = VK_NULL_HANDLE;      // bound for a null entry
    std::uint32_t vertex_constants = 0;         // bit n: the vertex stage reads constant buffer n
    std::span<const MotionConstant> constants;  // by constant buffer number
    std::span<const VkVertexInputBindingDescription2EXT> bindings;
    std::span<const VkVertexInputAttributeDescription2EXT> attributes;
    std::span<const VkBuffer> buffers;
    std::span<const VkDeviceSize> offsets;
    bool stream_from_compute = false;  // a vertex stream bound straight from a compute buffer
    const MotionFixedState* state = nullptr;  // null while the dynamic-state shadow is not valid
};

enum class MotionListStart : std::uint8_t { same, restarted };

class MotionRecords {
public:
    MotionRecords() { records_.reserve(256); }

    // The draw was chosen: its record waits for the draw's parameters. False when nothing is
    // recorded. A new game frame starts the list again for the draw's depth target, which the
    // caller then makes a view of (`started()` says so).
    bool make(const MotionRequest& request, const MotionDrawInputs& draw);
    // After the draw command. True when the waiting record now counts; an indexed draw whose
    // indices lie neither in the stream ring nor in a kept copy drops it.
    bool complete(const MotionDrawParams& params, bool kept_indices, VkBuffer ring);
    // Each choice of a draw forgets a record that still waits.
    void decided() { waiting_.reset(); }

    // Whether the last `make` started the list for a new frame.
    bool started() const { return started_; }
    bool waiting() const { return waiting_.has_value(); }
    std::int64_t frame() const { return frame_; }
    const void* depth_target() const { return depth_target_; }

    // The pass: the records of this frame and depth target, and the list is emptied. None when the
    // list belongs to another frame or target.
    std::vector<MotionDrawRecord> take(std::int64_t game_frame, const void* depth_target);

private:
    std::vector<MotionDrawRecord> records_;
    std::optional<MotionDrawRecord> waiting_;
    std::int64_t frame_ = -1;
    const void* depth_target_ = nullptr;
    bool started_ = false;
};

}  // namespace ks::gfx::vk
