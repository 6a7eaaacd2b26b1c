// The one command stream of the renderer. All GPU work is recorded into eight frame slots used in
// turn; a slot owns a main command buffer, an upload command buffer submitted ahead of it and a
// fence. Only this class hands out the command buffer being recorded, and each submission gets the
// next serial; the done serial follows the slots' completion in serial order and never goes back.
//
// Render thread only, except `done_serial`, which game threads read to answer sync polls.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/frames/frame_listener.h"
#include "gfx/vulkan/frames/pass_end_sites.h"
#include "gfx/vulkan/frames/recorder.h"

namespace ks::gfx::vk {

struct FrameSettings {
    bool host_count = false;  // KS_VK_HOSTCOUNT: storage writes made visible to the host at submit
    bool gpu_time = false;    // KS_VK_GPUTIME
    bool pass_time = false;   // KS_VK_PASSTIME, only with GPU time
    bool pass_why = false;    // KS_VK_PASSWHY: the places that end passes are counted

    static FrameSettings from_environment(int frame_rate_limit);
};

struct FrameCounters {
    std::uint64_t submissions = 0;
    std::uint64_t command_buffers = 0;  // begun: the slots' own and their upload buffers
    std::uint64_t fence_waits = 0;
    std::chrono::nanoseconds fence_wait_time{};
    std::uint64_t gpu_time_samples = 0;
    std::chrono::nanoseconds gpu_time{};
    std::uint64_t retired_destroyed = 0;
};

class CommandStream {
public:
    static constexpr int slot_count = 8;

    CommandStream(const Device& device, FrameSettings settings);
    ~CommandStream();  // waits for every slot first

    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;

    // A listener stays until it is removed, which it does before it goes.
    void add_listener(FrameListener& listener) { listeners_.push_back(&listener); }
    void remove_listener(FrameListener& listener) { std::erase(listeners_, &listener); }

    // The second recorder, when it is on. The stream drains it before every direct use.
    void set_recorder(Recorder* recorder) { recorder_ = recorder; }
    Recorder* recorder() const { return recorder_; }
    void drain() {
        if (recorder_)
            recorder_->drain();
    }

    // The command buffer being recorded, for direct calls; opens the next slot when none is.
    // Ends no pass.
    VkCommandBuffer recording();
    // The same without draining the recorder: for the ops of Commands only.
    VkCommandBuffer recording_for_ops();
    // The same, after ending the open render pass: for copies, barriers, layout changes,
    // dispatches. Its caller is the place that ended the pass, for KS_VK_PASSWHY.
    [[gnu::noinline]] VkCommandBuffer outside_pass();
    // The pass owner opened a pass, and ended it for the place that asked.
    void pass_began() { in_pass_ = true; }
    void pass_ended() {
        in_pass_ = false;
        if (pass_ends_)
            pass_ends_->count(ending_site_);
    }
    bool in_pass() const { return in_pass_; }
    // The pass-end test's lines, at shutdown; nothing when it is off.
    std::string pass_end_report() { return pass_ends_ ? pass_ends_->report() : std::string(); }
    bool is_recording() const { return recording_; }
    int current_slot() const { return current_; }

    // KS_VK_HOSTCOUNT: a submission whose commands write storage memory makes the writes visible
    // to the host, so that a finished count may be read from its mapping. The recording code
    // says where they do.
    bool host_count() const { return settings_.host_count; }
    void note_storage_writes() { storage_writes_ = true; }
    // Whether the command buffer being recorded writes storage memory.
    bool writes_storage() const { return recording_ && storage_writes_; }

    // The current slot's upload command buffer, begun on first use in the slot. Its commands run
    // before everything recorded in the slot's main command buffer.
    VkCommandBuffer uploads();
    // Orders the upload command buffer after all earlier GPU work, once a slot: for uploads that
    // copy what earlier submissions wrote.
    void order_uploads_after_earlier_work();

    // Ends and submits the current slot. Returns its serial, or the last serial when nothing was
    // recording and no semaphore was given.
    [[gnu::noinline]] std::uint64_t submit(VkSemaphore wait = VK_NULL_HANDLE,
                                           VkSemaphore signal = VK_NULL_HANDLE);

    // Waits for a slot (and every older pending one) and takes its results.
    void wait_slot(int slot);
    // Submits what is recording and waits for everything; the listeners then land what the GPU
    // copied.
    void wait_all();
    // Waits for the submission with this serial, at most `limit`. A serial that is not pending is
    // done. A failed wait ends nothing here: the slot stays pending.
    enum class FenceWait : std::uint8_t { done, timed_out, failed };
    FenceWait try_wait_serial(std::uint64_t serial, std::chrono::nanoseconds limit);
    // The same for the renderer's own waits: false on a timeout; a failed wait ends the host as
    // the slot wait does.
    bool wait_serial(std::uint64_t serial, std::chrono::nanoseconds limit);
    // Collects the slots whose fences have passed, oldest first, without waiting.
    void collect_finished();
    // Whether a slot with this serial is still pending.
    bool is_pending(std::uint64_t serial) const;

    std::uint64_t submitted_serial() const { return submitted_; }
    std::uint64_t done_serial() const { return done_.load(std::memory_order_acquire); }

    // Destroys `release` once the GPU has finished everything submitted so far and what is being
    // recorded now.
    void retire(std::function<void()> release);
    // The same, though not before the submission with serial `until` has finished.
    void retire(std::function<void()> release, std::uint64_t until);

    // One global memory barrier on the recording command buffer.
    void barrier_after_pass();   // all commands, shader write -> memory read and write
    void barrier_to_transfer();  // all commands -> transfer, memory write -> transfer read
    void barrier_to_host();      // transfer -> host, transfer write -> host read
    void transfer_barrier();     // transfer write -> transfer write
    // A full barrier at the start of the next command buffer.
    void full_barrier_at_next_open() { full_barrier_next_ = true; }

    const FrameCounters& counters() const { return counters_; }

    // The renderer's frame number (frames presented so far), for what the slots measure.
    void note_frame(std::int64_t frame) { frame_ = frame; }
    static constexpr std::size_t timed_frames = 40000;
    bool measures_gpu_time() const { return gpu_time_; }
    // The end stamp of a slot that has finished, in device ticks, with KS_VK_GPUTIME.
    std::optional<std::uint64_t> slot_end_stamp(int slot) const { return slots_[slot].end_stamp; }
    // Milliseconds of GPU time of each frame, with KS_VK_GPUTIME.
    const std::vector<float>& frame_gpu_ms() const { return frame_gpu_ms_; }

private:
    struct Slot {
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkCommandBuffer up = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        bool pending = false;
        bool uploads = false;
        bool up_ordered = false;
        std::uint64_t serial = 0;
        std::int64_t frame = 0;
        bool timed = false;
        std::optional<std::uint64_t> end_stamp;
    };
    struct Retired {
        std::uint64_t serial;
        std::function<void()> release;
    };

    void open_slot();
    void end_pass(std::uintptr_t site);
    // VK_SUCCESS once the submission is done (also when it was not pending), else what the wait
    // for its fence answered.
    VkResult wait_for_serial(std::uint64_t serial, std::chrono::nanoseconds limit);
    [[noreturn]] void fence_wait_failed(VkResult result);
    void take_results(int slot);
    void destroy_retired();
    void memory_barrier(VkPipelineStageFlags2 from, VkAccessFlags2 from_access,
                        VkPipelineStageFlags2 to, VkAccessFlags2 to_access);

    const Device& device_;
    const DeviceCalls& vk_;
    const FrameSettings settings_;
    std::vector<FrameListener*> listeners_;
    std::optional<PassEndSites> pass_ends_;
    std::uintptr_t ending_site_ = 0;
    bool in_pass_ = false;
    Recorder* recorder_ = nullptr;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    std::array<Slot, slot_count> slots_;
    int current_ = slot_count - 1;
    bool recording_ = false;
    bool storage_writes_ = false;  // in the command buffer being recorded
    bool full_barrier_next_ = false;
    bool waiting_all_ = false;  // the pollers hear of the slots done once the copies landed
    std::uint64_t submitted_ = 0;
    std::atomic<std::uint64_t> done_ = 0;
    std::vector<Retired> retired_;
    FrameCounters counters_;
    std::int64_t frame_ = 0;
    VkQueryPool timestamps_ = VK_NULL_HANDLE;  // two a slot, with KS_VK_GPUTIME
    bool gpu_time_ = false;
    std::vector<float> frame_gpu_ms_;
};

}  // namespace ks::gfx::vk
