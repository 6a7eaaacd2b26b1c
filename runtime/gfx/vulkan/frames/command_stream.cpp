/*
 * Records GPU work into a ring of slots, each with a main command buffer, an upload buffer and a
 * fence, and numbers every submission with a growing serial. Asking for a command buffer opens the
 * next slot if none is recording; submit ends it and sends it off, and a fence wait or poll later
 * takes its results and raises the done serial. Objects handed over for release wait in a list
 * until the done serial reaches theirs. Listeners are called at each of these steps, and their
 * order relative to the slot's state matters.
 */
#include "gfx/vulkan/frames/command_stream.h"

#include <fmt/format.h>
#include <algorithm>
#include <utility>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

// 20 s in nanoseconds. The failure text below spells the figure out, so the two change together.
constexpr std::uint64_t fence_limit_ns = 20'000'000'000;
// A line is written only when both hold: at least 50 releases in one sweep and more than 10 ms
// spent on them.
constexpr std::uint64_t slow_destroy_count = 50;
constexpr double slow_destroy_ms = 10.0;
constexpr int slow_destroy_lines = 40;

using Clock = std::chrono::steady_clock;

}  // namespace

FrameSettings FrameSettings::from_environment(int frame_rate_limit) {
    FrameSettings settings;
    const auto host_count = env::integer("KS_VK_HOSTCOUNT");
    // The variable decides when it holds a number; otherwise the frame rate limit does: 120 leaves
    // this off, 121 turns it on.
    settings.host_count = host_count ? *host_count != 0 : frame_rate_limit > 120;
    settings.gpu_time = env::integer("KS_VK_GPUTIME").value_or(0) != 0;
    // Has no effect alone: the pass times need the GPU times switched on as well.
    settings.pass_time = settings.gpu_time && env::integer("KS_VK_PASSTIME").value_or(0) != 0;
    settings.pass_why = env::is_set("KS_VK_PASSWHY");
    return settings;
}

CommandStream::CommandStream(const Device& device, FrameSettings settings)
    : device_(device), vk_(device.calls()), settings_(settings) {
    if (settings.pass_why)
        pass_ends_.emplace();
    // Asked for but not supported by the device, the timing stays off without an error, and no
    // query pool is made.
    gpu_time_ = settings.gpu_time && device.limits().timestampComputeAndGraphics;
    if (gpu_time_) {
        // Slot i owns queries 2i (start) and 2i + 1 (end), so slot 1 writes queries 2 and 3.
        const VkQueryPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO,
                                         .queryType = VK_QUERY_TYPE_TIMESTAMP,
                                         .queryCount = 2 * slot_count};
        check(vk_.vkCreateQueryPool(device.handle(), &info, nullptr, &timestamps_),
              "vkCreateQueryPool(V.device, &qi, NULL, &g_ts_pool)");
        frame_gpu_ms_.resize(timed_frames);
    }
    // The flag lets a single command buffer be reset while others of the pool are still in use by
    // the GPU.
    const VkCommandPoolCreateInfo pool{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                       .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                       .queueFamilyIndex = device.queue_family()};
    check(vk_.vkCreateCommandPool(device.handle(), &pool, nullptr, &pool_), "vkCreateCommandPool");
    for (Slot& slot : slots_) {
        const VkCommandBufferAllocateInfo buffers{
            .sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
            .commandPool = pool_,
            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
            .commandBufferCount = 1};
        check(vk_.vkAllocateCommandBuffers(device.handle(), &buffers, &slot.cmd),
              "vkAllocateCommandBuffers(V.device, &ai, &R.slot[i].cmd)");
        check(vk_.vkAllocateCommandBuffers(device.handle(), &buffers, &slot.up),
              "vkAllocateCommandBuffers(V.device, &ai, &R.slot[i].up)");
        // Created unsignalled, so a wait on a slot never submitted would not end; the slot's
        // pending flag keeps wait_slot from trying.
        const VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        check(vk_.vkCreateFence(device.handle(), &fence, nullptr, &slot.fence),
              "vkCreateFence(V.device, &fi, NULL, &R.slot[i].fence)");
    }
}

// Submits what is still open and waits for every slot before anything is destroyed. This still
// calls the registered listeners, so they must be alive here.
CommandStream::~CommandStream() {
    if (recording_)
        submit();
    for (int i = 0; i < slot_count; ++i)
        wait_slot(i);
    // Released whatever their serial: no slot is pending any more, and a serial one past the last
    // submission would never come.
    for (Retired& retired : retired_)
        retired.release();
    for (Slot& slot : slots_) {
        vk_.vkDestroyFence(device_.handle(), slot.fence, nullptr);
        // Freed one by one: the validation layer keeps what it knows of a command buffer that
        // goes with its pool.
        const VkCommandBuffer buffers[] = {slot.cmd, slot.up};
        vk_.vkFreeCommandBuffers(device_.handle(), pool_, 2, buffers);
    }
    if (timestamps_)
        vk_.vkDestroyQueryPool(device_.handle(), timestamps_, nullptr);
    vk_.vkDestroyCommandPool(device_.handle(), pool_, nullptr);
}

VkCommandBuffer CommandStream::recording() {
    drain();
    return recording_for_ops();
}

// Like recording() but without the drain. The buffer returned is in the recording state, as a slot
// is opened when there is none.
VkCommandBuffer CommandStream::recording_for_ops() {
    if (!recording_)
        open_slot();
    return slots_[current_].cmd;
}

VkCommandBuffer CommandStream::outside_pass() {
    VkCommandBuffer cmd = recording();  // drained: a pass ends with a direct call
    end_pass(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    return cmd;
}

// Works on the current slot without opening one, so a slot must be recording. The site is stored
// first, so that it is in place while the listeners end their passes.
void CommandStream::end_pass(std::uintptr_t site) {
    ending_site_ = site;
    VkCommandBuffer cmd = slots_[current_].cmd;
    for (FrameListener* listener : listeners_)
        listener->end_pass(cmd);
}

void CommandStream::open_slot() {
    // Told before the index moves and before the wait, while the slot's earlier work may still be
    // running.
    for (FrameListener* listener : listeners_)
        listener->slot_opening((current_ + 1) % slot_count);
    current_ = (current_ + 1) % slot_count;
    // A command buffer the GPU may still be using must not be reset. This is also what holds the
    // CPU back once it is a whole ring ahead.
    wait_slot(current_);
    Slot& slot = slots_[current_];
    drain();
    // Only the main buffer is reset here; the upload buffer waits for its first use in uploads().
    check(vk_.vkResetCommandBuffer(slot.cmd, 0), "vkResetCommandBuffer(s->cmd, 0)");
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    check(vk_.vkBeginCommandBuffer(slot.cmd, &begin), "vkBeginCommandBuffer(s->cmd, &bi)");
    ++counters_.command_buffers;
    // Set before the barrier and the listeners below, so that a call to recording() from there
    // finds this slot and does not open another.
    recording_ = true;
    storage_writes_ = false;
    // The GPU time is booked to the frame in which the slot was opened, even if it is submitted in
    // a later one.
    slot.frame = frame_;
    slot.timed = gpu_time_;
    if (gpu_time_) {
        const auto first = static_cast<std::uint32_t>(2 * current_);
        // Queries must be reset before each new write, and the reset is only allowed outside a
        // render pass.
        vk_.vkCmdResetQueryPool(slot.cmd, timestamps_, first, 2);
        vk_.vkCmdWriteTimestamp(slot.cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timestamps_, first);
    }
    // One request gives one barrier. On the same queue it also covers the writes of earlier
    // submissions, not just this command buffer's.
    if (full_barrier_next_) {
        full_barrier_next_ = false;
        memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                       VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    }
    for (FrameListener* listener : listeners_)
        listener->slot_opened(current_, slot.cmd);
    // Last, since the wait above may have raised the done serial and made more entries due.
    destroy_retired();
}

// The buffer for copies that run ahead of the slot's main buffer: submit puts it first, so a copy
// recorded here takes effect even before draws recorded earlier in the same slot.
VkCommandBuffer CommandStream::uploads() {
    recording();  // drained too: the slot's two command buffers share one pool
    Slot& slot = slots_[current_];
    if (!slot.uploads) {
        check(vk_.vkResetCommandBuffer(slot.up, 0), "vkResetCommandBuffer(s->up, 0)");
        const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                             .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
        check(vk_.vkBeginCommandBuffer(slot.up, &begin), "vkBeginCommandBuffer(s->up, &bi)");
        ++counters_.command_buffers;
        slot.uploads = true;
    }
    return slot.up;
}

// Makes the upload buffer's later transfers wait for all earlier submitted work. Copies already
// recorded in it are not covered, so call this before recording those that need it. One barrier
// serves the slot; submit clears the mark.
void CommandStream::order_uploads_after_earlier_work() {
    VkCommandBuffer up = uploads();
    Slot& slot = slots_[current_];
    if (slot.up_ordered)
        return;
    record_memory_barrier(vk_, up, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                          VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                          VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
    slot.up_ordered = true;
}

// Returns the serial of the submission. With nothing recorded and no semaphore it returns the last
// serial; with a semaphore it opens an empty slot, as something has to carry the wait or signal.
std::uint64_t CommandStream::submit(VkSemaphore wait, VkSemaphore signal) {
    if (!recording_) {
        if (!wait && !signal)
            return submitted_;
        open_slot();
    }
    Slot& slot = slots_[current_];
    drain();
    // A command buffer cannot be ended inside a pass.
    end_pass(reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    for (FrameListener* listener : listeners_)
        listener->before_submit(current_, slot.cmd);
    // Drained again because the listeners have run since the first time.
    drain();
    // A signalled fence alone does not make shader writes visible to the CPU; this barrier does,
    // and is only spent when the slot noted such writes.
    if (settings_.host_count && storage_writes_)
        memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    if (slot.timed)
        vk_.vkCmdWriteTimestamp(slot.cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamps_,
                                static_cast<std::uint32_t>(2 * current_ + 1));
    check(vk_.vkEndCommandBuffer(slot.cmd), "vkEndCommandBuffer(s->cmd)");

    VkCommandBuffer buffers[2];
    std::uint32_t count = 0;
    // Without the ordering mark the barrier covers index and vertex attribute reads only; with it,
    // reads at every stage.
    if (slot.uploads) {
        // What the uploads wrote is read by everything after them in the slot.
        record_memory_barrier(
            vk_, slot.up, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
            slot.up_ordered ? VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT
                            : VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT,
            slot.up_ordered ? VK_ACCESS_2_MEMORY_READ_BIT
                            : VK_ACCESS_2_INDEX_READ_BIT | VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT);
        slot.up_ordered = false;
        check(vk_.vkEndCommandBuffer(slot.up), "vkEndCommandBuffer(s->up)");
        slot.uploads = false;
        buffers[count++] = slot.up;
    }
    // Uploads first, then the main buffer: the barrier that ends the upload buffer relies on this
    // order.
    buffers[count++] = slot.cmd;

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            .waitSemaphoreCount = wait ? 1u : 0u,
                            .pWaitSemaphores = &wait,
                            .pWaitDstStageMask = &wait_stage,
                            .commandBufferCount = count,
                            .pCommandBuffers = buffers,
                            .signalSemaphoreCount = signal ? 1u : 0u,
                            .pSignalSemaphores = &signal};
    check(vk_.vkQueueSubmit(device_.queue(), 1, &info, slot.fence),
          "vkQueueSubmit(V.queue, 1, &sb, s->fence)");
    // From here retire() counts towards the next serial: after submission 7, new entries wait for
    // 8.
    slot.pending = true;
    slot.serial = ++submitted_;
    recording_ = false;
    ++counters_.submissions;
    return submitted_;
}

// Waits for a slot and takes its results, older slots first: waiting for serial 7 with 5 and 6
// pending takes those two before it. The recursion ends because each step goes to a smaller
// serial.
void CommandStream::wait_slot(int index) {
    Slot& slot = slots_[index];
    if (!slot.pending)
        return;
    // Slots complete in serial order, so the done serial never passes a slot still running.
    for (int i = 0; i < slot_count; ++i)
        if (i != index && slots_[i].pending && slots_[i].serial < slot.serial)
            wait_slot(i);
    const auto start = Clock::now();
    const VkResult result =
        vk_.vkWaitForFences(device_.handle(), 1, &slot.fence, VK_TRUE, fence_limit_ns);
    counters_.fence_wait_time += Clock::now() - start;
    ++counters_.fence_waits;
    if (result != VK_SUCCESS)
        fence_wait_failed(result);
    take_results(index);
}

// Runs the failure report before the fatal message. wait_serial returns on a timeout before
// calling this, so the 20 s in the text is the limit of wait_slot.
void CommandStream::fence_wait_failed(VkResult result) {
    run_gpu_failure_report(result);
    if (result == VK_TIMEOUT)
        fatal("a submitted command buffer did not finish within 20 s (" + result_name(result) +
              "): the GPU is stuck");
    fatal("the wait for a submitted command buffer ended with " + result_name(result) +
          " (no 20 s passed): the GPU hung or faulted and the driver or the system reset it");
}

// Call only once the slot's fence has signalled. The fence is reset here because a submission
// needs an unsignalled one.
void CommandStream::take_results(int index) {
    Slot& slot = slots_[index];
    check(vk_.vkResetFences(device_.handle(), 1, &slot.fence),
          "vkResetFences(V.device, 1, &s->fence)");
    slot.end_stamp.reset();
    if (slot.timed) {
        std::uint64_t stamps[2] = {};
        // Does not wait for the queries: if they are not ready, or the end lies before the start,
        // which would wrap the unsigned difference, the slot gives no sample.
        if (vk_.vkGetQueryPoolResults(
                device_.handle(), timestamps_, static_cast<std::uint32_t>(2 * index), 2,
                sizeof stamps, stamps, sizeof stamps[0], VK_QUERY_RESULT_64_BIT) == VK_SUCCESS &&
            stamps[1] >= stamps[0]) {
            slot.end_stamp = stamps[1];
            // The period is nanoseconds per tick: 250,000 ticks at a period of 10 make 2,500,000
            // ns, or 2.5 ms.
            const double ns =
                static_cast<double>(stamps[1] - stamps[0]) * device_.limits().timestampPeriod;
            counters_.gpu_time += std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
            ++counters_.gpu_time_samples;
            // Added up, as one frame may spread over several slots. Frames outside the table count
            // in the total only.
            if (slot.frame >= 0 && static_cast<std::size_t>(slot.frame) < timed_frames)
                frame_gpu_ms_[static_cast<std::size_t>(slot.frame)] += static_cast<float>(ns / 1e6);
        }
    }
    // Called while the slot is still pending and the done serial still old, so is_pending() is
    // true for it here.
    for (FrameListener* listener : listeners_)
        listener->slot_completed(index);
    slot.pending = false;
    if (slot.serial > done_.load(std::memory_order_relaxed)) {
        // The release order lets a thread that reads the serial with acquire also see what was
        // written before it.
        done_.store(slot.serial, std::memory_order_release);
        if (!waiting_all_)
            for (FrameListener* listener : listeners_)
                listener->done_serial_grew(slot.serial);
    }
}

// What the GPU copied lands before the pollers hear of the serials done: a poll would find its
// copy still pending.
void CommandStream::wait_all() {
    if (recording_)
        submit();
    const std::uint64_t done_before = done_.load(std::memory_order_relaxed);
    // The old value is put back afterwards, so a nested call does not lift the outer one's hold on
    // the listeners.
    const bool outer = std::exchange(waiting_all_, true);
    for (int i = 0; i < slot_count; ++i)
        wait_slot(i);
    waiting_all_ = outer;
    if (submitted_ > done_.load(std::memory_order_relaxed))
        done_.store(submitted_, std::memory_order_release);
    for (FrameListener* listener : listeners_)
        listener->all_waited();
    // One call with the highest serial in place of one per slot: with 4 done before and slots 5
    // and 6 waited for, the listeners hear only 6.
    if (const std::uint64_t done = done_.load(std::memory_order_relaxed); done > done_before)
        for (FrameListener* listener : listeners_)
            listener->done_serial_grew(done);
    destroy_retired();
}

// A serial that no pending slot holds gives success at once. That includes one not submitted yet,
// so submit before waiting for it.
VkResult CommandStream::wait_for_serial(std::uint64_t serial, std::chrono::nanoseconds limit) {
    for (int i = 0; i < slot_count; ++i) {
        Slot& slot = slots_[i];
        if (!slot.pending || slot.serial != serial)
            continue;
        const VkResult result = vk_.vkWaitForFences(device_.handle(), 1, &slot.fence, VK_TRUE,
                                                    static_cast<std::uint64_t>(limit.count()));
        // The fence has signalled; going through wait_slot takes the results of older slots before
        // this one's.
        if (result == VK_SUCCESS)
            wait_slot(i);
        return result;
    }
    return VK_SUCCESS;
}

// Hands a failed wait back to the caller, where wait_serial treats it as fatal.
CommandStream::FenceWait CommandStream::try_wait_serial(std::uint64_t serial,
                                                        std::chrono::nanoseconds limit) {
    const VkResult result = wait_for_serial(serial, limit);
    return result == VK_SUCCESS   ? FenceWait::done
           : result == VK_TIMEOUT ? FenceWait::timed_out
                                  : FenceWait::failed;
}

bool CommandStream::wait_serial(std::uint64_t serial, std::chrono::nanoseconds limit) {
    const VkResult result = wait_for_serial(serial, limit);
    if (result == VK_TIMEOUT)
        return false;
    if (result != VK_SUCCESS)
        fence_wait_failed(result);
    return true;
}

// Takes finished slots without blocking, oldest first, and stops at the first unfinished one: with
// 5 running and 6 finished, neither is taken, which keeps the done serial from passing 5.
void CommandStream::collect_finished() {
    for (;;) {
        int oldest = -1;
        for (int i = 0; i < slot_count; ++i)
            if (slots_[i].pending && (oldest < 0 || slots_[i].serial < slots_[oldest].serial))
                oldest = i;
        if (oldest < 0 ||
            vk_.vkGetFenceStatus(device_.handle(), slots_[oldest].fence) != VK_SUCCESS)
            return;
        take_results(oldest);
    }
}

// Pending means that the results are not taken yet; the GPU may already have finished.
bool CommandStream::is_pending(std::uint64_t serial) const {
    return std::ranges::any_of(
        slots_, [&](const Slot& slot) { return slot.pending && slot.serial == serial; });
}

// The release waits for the submission being recorded, or the next one if none is, since that may
// still use the object.
void CommandStream::retire(std::function<void()> release) {
    retired_.push_back({submitted_ + 1, std::move(release)});
}

// A later serial can only lengthen the wait: with 7 submitted, 5 still gives 8, while 10 gives 10.
void CommandStream::retire(std::function<void()> release, std::uint64_t until) {
    retired_.push_back({std::max(submitted_ + 1, until), std::move(release)});
}

// Releases what is due and closes the gaps in place, keeping the order of the rest. A release must
// not call retire(), as the loop holds references into the list.
void CommandStream::destroy_retired() {
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    const auto start = Clock::now();
    std::uint64_t destroyed = 0;
    std::size_t kept = 0;
    for (Retired& retired : retired_) {
        if (retired.serial > done) {
            // Skips moving an entry onto itself, which could leave its function empty.
            if (&retired_[kept] != &retired)
                retired_[kept] = std::move(retired);
            ++kept;
        } else {
            retired.release();
            ++destroyed;
        }
    }
    retired_.resize(kept);
    counters_.retired_destroyed += destroyed;
    // Many images destroyed at once stall the render thread: say when it is long.
    if (destroyed >= slow_destroy_count) {
        const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
        // One allowance for the whole process, spent only by sweeps that were slow enough.
        static std::atomic<int> lines = slow_destroy_lines;
        if (spent.count() > slow_destroy_ms && lines.fetch_sub(1, std::memory_order_relaxed) > 0) {
            core::console_write(
                fmt::format("nvn_vk_tex: frame {}: {} images destroyed in {:.1f} ms\n", frame_,
                            destroyed, spent.count()));
        }
    }
}

// Drains first, so that the barrier lands after the work queued before it. It does not open a
// slot; one must be recording.
void CommandStream::memory_barrier(VkPipelineStageFlags2 from, VkAccessFlags2 from_access,
                                   VkPipelineStageFlags2 to, VkAccessFlags2 to_access) {
    drain();
    record_memory_barrier(vk_, slots_[current_].cmd, from, from_access, to, to_access);
}

// Covers shader writes only, and does not end a pass itself, unlike the three helpers below.
void CommandStream::barrier_after_pass() {
    recording();
    memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
}

// Lets copies read what any earlier command wrote; copies that overwrite it are not covered.
void CommandStream::barrier_to_transfer() {
    outside_pass();
    memory_barrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
}

// Makes copied data readable by the CPU once the slot's fence has signalled; the barrier itself
// does not make the CPU wait.
void CommandStream::barrier_to_host() {
    outside_pass();
    memory_barrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
}

// Keeps two copies to the same place in order, so that the later one's data stays.
void CommandStream::transfer_barrier() {
    outside_pass();
    memory_barrier(VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
}

}  // namespace ks::gfx::vk
