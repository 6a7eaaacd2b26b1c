// The second recording thread (KS_VK_REC, a test mode). The render thread writes per-draw commands
// as small ops into a ring, and the recorder thread makes the Vulkan calls on the same command
// buffer, so that recording overlaps the render thread's work on the next draw. Anything the render
// thread records directly must not interleave with the recorder's calls: it drains the ring first.
//
// One thread writes ops (the render thread), one executes them (the recorder).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "gfx/vulkan/device/calls.h"
#include "platform/word_wait.h"

namespace ks::gfx::vk {

enum class OpKind : std::uint32_t {
    filler = 0,  // closes the ring's tail
    call1 = 1,   // a command with one 32-bit argument
    call2 = 2,   // ... with two
    bind_pipeline = 3,
    set_vertex_input = 4,
    bind_vertex_buffers = 5,
    push_descriptors = 6,
    bind_descriptor_sets = 7,
    push_constants = 8,
    bind_index_buffer = 9,
    draw = 10,
    draw_indexed = 11,
    draw_indirect = 12,
    draw_indexed_indirect = 13,
    draw_indirect_count = 14,
    draw_indexed_indirect_count = 15,
    set_viewport = 16,
    set_scissor = 17,
    dispatch = 18,
};

struct OpHeader {
    OpKind kind;
    std::uint32_t size;  // of the whole op: header and payload, a multiple of 8
    VkCommandBuffer cmd;
};
static_assert(sizeof(OpHeader) == 16);

struct RecorderCounters {
    std::uint64_t ops = 0;
    std::uint64_t drains = 0;
    std::uint64_t drains_waited = 0;
};

class Recorder {
public:
    static constexpr std::size_t ring_size = 8u << 20;

    // Runs each op on the recorder thread.
    using Executor = std::function<void(const OpHeader& op, const std::byte* payload)>;

    explicit Recorder(Executor executor);
    ~Recorder();  // drains, then stops the thread

    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Room for an op's payload, 8-byte aligned; valid until the next call.
    std::byte* allocate(OpKind kind, VkCommandBuffer cmd, std::size_t payload_bytes);

    // Lets the recorder execute what was written, without waiting.
    void hand_over();
    // Hands over and waits until the recorder has executed everything.
    void drain();

    const RecorderCounters& counters() const { return counters_; }

private:
    void run();
    void publish(std::uint64_t size);

    Executor executor_;
    std::unique_ptr<std::byte[]> ring_;
    alignas(64) std::atomic<std::uint64_t> written_ = 0;
    alignas(64) std::atomic<std::uint64_t> handed_ = 0;
    alignas(64) std::atomic<std::uint64_t> read_ = 0;
    alignas(64) std::atomic<bool> sleeping_ = false;
    alignas(64) std::uint64_t seen_read_ = 0;  // render thread's copy of read_
    platform::Signal wake_;
    std::atomic<bool> stop_ = false;
    RecorderCounters counters_;
    std::thread thread_;
};

// Makes the Vulkan calls of the ops.
Recorder::Executor vulkan_executor(const DeviceCalls& calls);

}  // namespace ks::gfx::vk
