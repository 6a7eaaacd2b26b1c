/*
 * Turns each renderer call into a short text, appended under a lock to one list that a test takes
 * and compares. Submitted handles are looked up in the device given to `start`, so `start` must
 * run before commands, presents or finalizes. Fences complete at once on the CPU, while `gpu_idle`
 * decides what a later wait answers.
 */
#include "tests/runtime/gfx/support/recording_renderer.h"

namespace ks::test {

using namespace gfx;

void RecordingRenderer::note(std::string call) {
    const std::lock_guard hold(lock_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingRenderer::take_calls() {
    const std::lock_guard hold(lock_);
    // The exchange leaves an empty list behind, so a call shows up in one result only.
    return std::exchange(calls_, {});
}

Result<> RecordingRenderer::start(Device& device) {
    device_ = &device;
    return {};
}

void RecordingRenderer::submit_commands(std::span<const CommandHandle> handles) {
    std::string call = "submit";
    for (const CommandHandle handle : handles) {
        const auto list = device_->command_lists.for_replay(handle);
        // A handle without a replayable list adds " ?" and the loop goes on, so the text still has
        // a mark for it.
        if (!list) {
            call += " ?";
            continue;
        }
        for (const nvn_cmd_record& record : *list)
            call += fmt::format(" {}", nvn_command_name(record.opcode));
    }
    // Runs after the lists are read but before the note, with `lock_` free: the hook may call
    // `take_calls`, which does not yet hold this submit.
    if (during_replay)
        during_replay();
    note(call);
}

void RecordingRenderer::present_texture(const PresentRequest& request) {
    presented = request;
    note(fmt::format("present {}", request.index));
    device_->nvn_frame_end({.draws = 2});
}

void RecordingRenderer::capture(const PresentRequest& request) {
    note(fmt::format("capture {}", request.fight_frame));
}

void RecordingRenderer::fence_sync(nvn_sync& sync, std::uint32_t flags) {
    note(fmt::format("fence {}", flags));
    ++sync.fence;
    sync.count_fence_done();
}

WaitResult RecordingRenderer::sync_wait(const SyncWaitRequest& request) {
    note("sync_wait");
    sync_timeout = request.timeout_ns;
    // A fence number of zero means that `fence_sync` never ran on the sync, so the wait fails
    // whatever `gpu_idle` says.
    if (request.sync.fence == 0)
        return WaitResult::failed;
    return gpu_idle ? WaitResult::already_signalled : WaitResult::timeout_expired;
}

bool RecordingRenderer::queue_wait_sync(nvn_sync& sync) {
    note("queue_wait_sync");
    return sync.fence != 0;
}

void RecordingRenderer::write_texels(const TexelTransfer& transfer) {
    transferred = transfer;
    note("write_texels");
}

void RecordingRenderer::read_texels(const TexelTransfer& transfer) {
    transferred = transfer;
    note("read_texels");
}

void RecordingRenderer::apply_finalizes() {
    device_->records.nvn_deferred_finalize_each([this](nvn_texture&) { note("release texture"); },
                                                [this](nvn_program&) { note("release program"); });
}

}  // namespace ks::test
