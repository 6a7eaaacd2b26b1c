// Syncs. A wait is a job behind everything that is queued, unless the renderer lets the game's
// thread see for itself that the fence has passed ("fast sync").
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using namespace std::chrono_literals;
using gfx::JobKind;
using gfx::nvn_sync;
using gfx::SyncOutcome;
using gfx::WaitResult;
using platform::Clock;

// Turns fences, waits and finalization of the game's sync objects into jobs for the render thread,
// and settles a wait on the calling thread where fast sync allows it. A wait goes through
// answer_without_job first, which may answer from the state of the fence or by polling; if that
// yields nothing, answer_by_job queues the wait and blocks for the renderer's result. Syncs that
// belong to a window take a separate path, where the presenter may overrule a failure.
constexpr std::uint64_t long_timeout_ns = 1'000'000'000;

// A thread that asks about the same fence again this soon is made to wait a little for it.
constexpr auto tight_poll_interval = 500us;
constexpr std::uint64_t throttled_timeout_ns = 1'000'000;

// Kept per thread, so one thread's polling does not throttle another's and no lock is needed. It
// starts zeroed, and its null sync matches no real one. The pointer is only compared, never
// followed, so it may outlive the sync.
thread_local struct {
    const nvn_sync* sync;
    std::uint64_t fence;
    Clock::time_point time;
} last_failed_poll;

void count(SyncOutcome outcome, std::int64_t amount = 1) {
    gfx::statistics().syncs.add(outcome, amount);
}

// The order matters: while a fence job is still queued, the renderer could only speak for an
// earlier fence, so it is not asked.
bool nvn_sync_done(const nvn_sync& sync) {
    return sync.all_fences_run() && device().renderer().sync_poll(sync);
}

bool poll_once(const nvn_sync& sync) {
    return device().render_thread.poll_once([&] { return nvn_sync_done(sync); });
}

// For as long as a job would have stood in the queue.
bool poll_behind_queued_jobs(const nvn_sync& sync) {
    const gfx::RenderThread& thread = device().render_thread;
    // Read once, so that jobs queued meanwhile do not prolong the polling. With 120 jobs enqueued
    // and 117 run, the loop gives up once the count of run jobs reaches 120.
    const std::uint64_t queued = thread.jobs_enqueued();
    const Clock::time_point start = Clock::now();
    while (sync.fenced() && thread.jobs_run() < queued) {
        if (poll_once(sync)) {
            count(SyncOutcome::polled_until_done);
            count(SyncOutcome::polled_nanoseconds, (Clock::now() - start).count());
            return true;
        }
    }
    return false;
}

bool may_poll(const nvn_sync& sync, std::uint64_t timeout) {
    return device().fast_sync() && front_end().settings.sync_poll && timeout == 0 &&
           sync.all_fences_run();
}

std::optional<WaitResult> answer_without_job(const nvn_sync& sync, std::uint64_t timeout) {
    if (nvn_sync_done(sync)) {
        count(SyncOutcome::already_done);
        return WaitResult::already_signalled;
    }
    // With a busy render thread, a wait with timeout 0 gets one poll and a final answer. With an
    // idle one it goes on to a job, and only there can the throttle in wait_on_sync apply.
    if (may_poll(sync, timeout) && device().render_thread.busy()) {
        count(SyncOutcome::polled_once);
        return poll_once(sync) ? WaitResult::already_signalled : WaitResult::timeout_expired;
    }
    const bool patient = timeout >= long_timeout_ns;
    if (patient && poll_behind_queued_jobs(sync))
        return WaitResult::condition_satisfied;

    // Only the statistics depend on this, and the first match wins: a sync without a fence counts
    // as job_other even when the timeout is long.
    count(!sync.fenced()           ? SyncOutcome::job_other
          : !sync.all_fences_run() ? SyncOutcome::job_fence_not_run
          : patient                ? SyncOutcome::job_long_timeout
                                   : SyncOutcome::job_short_timeout);
    return std::nullopt;
}

WaitResult answer_by_job(JobKind kind, const gfx::SyncWaitRequest& request) {
    // Stays the answer if the job never sets it. The job may write to this local by reference
    // because the call below waits for it.
    WaitResult result = WaitResult::failed;
    const gfx::JobWait wait = device().render_thread.nvn_job_run_and_wait(
        {kind, &request.sync}, [&] { result = device().renderer().sync_wait(request); });
    if (kind == JobKind::sync_wait)
        device().render_thread.file_sync_wait(result, wait);
    return result;
}

WaitResult wait_on_sync(nvn_sync& sync, std::uint64_t timeout) {
    if (device().fast_sync()) {
        if (const auto result = answer_without_job(sync, timeout))
            return *result;
    }
    // Say a poll expires at 0 us. The same question at 200 us waits up to 1 ms in its job, while
    // at 800 us it keeps its timeout of 0. A changed fence value also ends the match.
    const bool throttled = may_poll(sync, timeout) && last_failed_poll.sync == &sync &&
                           last_failed_poll.fence == sync.fence &&
                           Clock::now() - last_failed_poll.time < tight_poll_interval;
    const WaitResult result = answer_by_job(
        JobKind::sync_wait, {sync, throttled ? throttled_timeout_ns : timeout, throttled});
    if (result == WaitResult::timeout_expired && may_poll(sync, timeout))
        last_failed_poll = {&sync, sync.fence, Clock::now()};
    return result;
}

WaitResult wait_on_window_sync(nvn_sync& sync, std::uint64_t timeout) {
    WaitResult result = WaitResult::failed;
    if (device().fast_sync() && sync.fences_requested == 0)
        count(SyncOutcome::window_unfenced);
    else
        result = answer_by_job(JobKind::window_sync_wait, {sync, timeout});

    // The presenter is asked only about a failed wait with a nonzero timeout, so a mere poll gets
    // its failure back unchanged.
    if (result == WaitResult::failed && timeout != 0 && front_end().presenter.window_wait_failed())
        return WaitResult::condition_satisfied;
    return result;
}

WaitResult wait(const Ctx& c, const SyncObject* object, std::uint64_t timeout) {
    nvn_sync* sync = record_of(object);
    const bool of_window = sync && front_end().presenter.is_window_sync(*sync);
    trace_latency(c, "sync wait %llx%s", core::guest_address(object),
                  of_window ? " (WINDOW texture)" : "");
    if (!sync)
        return WaitResult::failed;
    return of_window ? wait_on_window_sync(*sync, timeout) : wait_on_sync(*sync, timeout);
}

bool initialize(SyncObject& object) {
    object.attach(device().records.new_sync());
    return true;
}

void finalize(SyncObject& object) {
    nvn_sync* sync = object.detach();
    if (!sync)
        return;
    sync->finalized = true;
    device().labels.nvn_label_clear(object.address());
    // Jobs queued earlier may still use the sync, so this one runs behind them, and the game's
    // thread waits until the renderer has let go and the attachment is released.
    device().render_thread.nvn_job_run_and_wait(JobKind::sync_finalize, [sync] {
        device().renderer().sync_finalize(*sync);
        sync->attachment.reset();
    });
}

void queue_fence_sync(const Ctx& c, GuestAddress /*queue*/, const SyncObject* object,
                      std::uint32_t /*condition*/, std::uint32_t flags) {
    trace_latency(c, "fence sync %llx", core::guest_address(object));
    nvn_sync* sync = record_of(object);
    if (!sync)
        return;
    // Counted first, so that no waiter takes the sync for done while the fence is in the queue.
    ++sync->fences_requested;
    // Nobody waits for this job, so it captures the pointer and the flags by value; the record has
    // to outlive it.
    post_job({JobKind::fence_sync, sync}, [=] { device().renderer().fence_sync(*sync, flags); });
}

bool queue_wait_sync(GuestAddress /*queue*/, const SyncObject* object) {
    nvn_sync* sync = record_of(object);
    if (!sync)
        return false;
    if (device().fast_sync()) {
        // Without a requested fence or a fence value there is nothing to wait for, and the game
        // gets false without a job.
        if (sync->fences_requested == 0 && sync->fence == 0) {
            count(SyncOutcome::queue_unfenced);
            return false;
        }
        if (nvn_sync_done(*sync)) {
            count(SyncOutcome::queue_done);
            return true;
        }
        count(SyncOutcome::job_queue_wait);
    }
    return device().render_thread.ask({JobKind::queue_wait_sync, sync}, [sync] {
        return device().renderer().queue_wait_sync(*sync);
    });
}

constexpr host_handler_entry rows[] = {
    {"nvnSyncInitialize", handler<initialize>},
    {"nvnSyncFinalize", handler<finalize>},
    {"nvnSyncWait", handler<wait>},
    {"nvnQueueFenceSync", handler<queue_fence_sync>},
    {"nvnQueueWaitSync", handler<queue_wait_sync>},
};

}  // namespace

const core::HandlerTable sync_calls = rows;

}  // namespace ks::nvn
