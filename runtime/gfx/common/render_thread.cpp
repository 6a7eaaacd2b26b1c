/*
 * Runs jobs one at a time on a single thread and measures what waiting for them costs. A posted
 * job is a heap object that the loop deletes; a waited job is a local of its caller, which sleeps
 * until the loop marks it done. Both enter the same linked queue under lock_, and a job stays at
 * its head while it runs. Pollers sleep on a lock and condition of their own and are woken after
 * each job.
 */
#include "gfx/common/render_thread.h"

#include <future>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx {
namespace {

using platform::Clock;

constexpr std::size_t stack_size = 16 << 20;

constinit std::atomic<const char*> activity = "idle";

platform::Priority chosen_priority() {
    // Unset, 0 or negative means normal, 1 above normal, and 2 or more highest.
    const std::int64_t level = env::integer("KS_RENDER_PRIO").value_or(0);
    if (level < 1)
        return platform::Priority::normal;
    core::buffered_printf("nvn: render thread priority %s (KS_RENDER_PRIO)\n",
                          level == 1 ? "above normal" : "highest");
    return level == 1 ? platform::Priority::above_normal : platform::Priority::highest;
}

void accumulate(JobWait& total, const JobWait& wait) {
    for (std::size_t i = 0; i < JobWait::size; ++i)
        total.add(WaitField(i), wait[WaitField(i)]);
}

}  // namespace

const char* render_activity() { return activity.load(std::memory_order_relaxed); }

// Remembers the text it replaces, so nested scopes must end in reverse order.
ScopedActivity::ScopedActivity(const char* text) : outer_(render_activity()) {
    activity.store(text, std::memory_order_relaxed);
}

ScopedActivity::~ScopedActivity() { activity.store(outer_, std::memory_order_relaxed); }

RenderThread::RenderThread() : log_(env::text("KS_JOBLOG").value_or("")) {}

Result<> RenderThread::start(Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
    std::promise<Result<>> ready;
    // Must be taken before the promise moves into the thread's function.
    std::future<Result<>> outcome = ready.get_future();
    thread_ = KS_TRY(platform::Thread::start(
        {.name = "render", .stack_size = stack_size, .priority = chosen_priority()},
        [this, ready = std::move(ready)]() mutable {
            // Set before the start callback, so that work it gives to this object already counts
            // as the render thread's own and runs at once instead of queueing.
            id_ = platform::current_thread_id();
            const Result<> started = callbacks_.start();
            ready.set_value(started);
            if (started)
                nvn_job_loop();
            callbacks_.end();
        }));
    return outcome.get();
}

void RenderThread::stop() {
    if (thread_.id() == 0)
        return;
    {
        const std::lock_guard hold(lock_);
        // Set under the lock, or the loop could test it, miss the notification and sleep on.
        stopping_ = true;
    }
    work_arrived_.notify_one();
    thread_.join();
}

void RenderThread::log_event(const char* event, const nvn_job& job, Time time) {
    log_.nvn_joblog_record(event, job.label, reinterpret_cast<const void*>(job.run), time);
}

// Needs lock_ held. A null tail_ means an empty queue, which is why the loop clears it with the
// last job.
void RenderThread::append(nvn_job& job) {
    (tail_ ? tail_->next : head_) = &job;
    tail_ = &job;
    ++jobs_enqueued_;
    work_arrived_.notify_one();
}

void RenderThread::post(nvn_job* job) {
    // Logged and counted before it is queued: afterwards the loop may run and delete the job at
    // any moment, and the unsigned count must not be lowered before it is raised.
    log_event("post", *job, Clock::now());
    ++posted_pending_;
    const std::lock_guard hold(lock_);
    append(*job);
}

// Needs lock_ held. A running submission counts as during_replay, the queued ones behind it as
// submissions_ahead.
JobWait RenderThread::jobs_ahead() const {
    JobWait wait;
    for (const nvn_job* job = head_; job; job = job->next) {
        const bool running = job == head_ && head_is_running_;
        if (job->label.kind == JobKind::submit)
            wait.add(running ? WaitField::during_replay : WaitField::submissions_ahead);
        else if (job->label.kind == JobKind::present)
            wait.add(WaitField::presents_ahead);
    }
    return wait;
}

JobWait RenderThread::wait_for(nvn_job& job) {
    const Time posted = Clock::now();
    log_event("wait", job, posted);
    std::condition_variable finished;
    job.waiter = &finished;

    callbacks_.game_waits(true);
    std::unique_lock hold(lock_);
    // Counted before the job joins the queue, so it does not count itself.
    JobWait wait = jobs_ahead();
    append(job);
    finished.wait(hold, [&] { return job.done; });
    hold.unlock();
    callbacks_.game_waits(false);

    const Time resumed = Clock::now();
    log_event("resumed", job, resumed);
    log_.note_block(posted, resumed);
    nvn_perf_add(names_of(job.label.kind).wait_category, resumed - posted);
    wait.add(WaitField::calls);
    // Posted at 10, begun at 14, ended at 20 and resumed at 21 gives queued 4, ran 6 and woke 1,
    // which add up to the whole wait of 11.
    wait.add(WaitField::queued, (job.begin - posted).count());
    wait.add(WaitField::ran, (job.end - job.begin).count());
    wait.add(WaitField::woke, (resumed - job.end).count());
    if (job.label.kind != JobKind::sync_wait)
        accumulate(waits_.by_kind[std::to_underlying(job.label.kind)], wait);
    return wait;
}

void RenderThread::file_sync_wait(WaitResult result, const JobWait& wait) {
    accumulate(waits_.by_sync_result[std::to_underlying(result)], wait);
}

void RenderThread::nvn_job_barrier() {
    // The queue is first-in, first-out, so an empty job at its end finishes after all that were
    // posted before.
    if (has_posted_jobs())
        nvn_job_run_and_wait(JobKind::barrier, [] {});
}

void RenderThread::nvn_job_loop() {
    while (nvn_job* job = take_job()) {
        run(*job);

        std::unique_lock hold(lock_);
        head_is_running_ = false;
        // Read only now, under the lock, because another job may have been linked behind this one
        // while it ran.
        head_ = job->next;
        if (!head_)
            tail_ = nullptr;
        ++jobs_run_;
        // Kept in a local because a waited job may be gone after the unlock.
        const bool posted = !job->waiter;
        if (posted) {
            --posted_pending_;
        } else {
            // The job is its waiter's again once the lock is released.
            job->done = true;
            // Notified with the lock held: the condition variable is a local of wait_for, which
            // cannot return before the lock is free.
            job->waiter->notify_one();
        }
        hold.unlock();

        nvn_wake_sync_pollers();
        if (posted)
            delete job;
    }
}

RenderThread::nvn_job* RenderThread::take_job() {
    std::unique_lock hold(lock_);
    // Stopping alone does not end the loop: null is returned only once the queue is empty, so
    // queued jobs still run.
    work_arrived_.wait(hold, [this] { return head_ || stopping_; });
    head_is_running_ = true;
    return head_;
}

void RenderThread::run(nvn_job& job) {
    callbacks_.before_job();
    const ScopedActivity doing(names_of(job.label.kind).activity);
    job.begin = Clock::now();
    log_event("begin", job, job.begin);
    job.run(job);
    job.end = Clock::now();
    log_event("end", job, job.end);
}

bool RenderThread::poll_once(const std::function<bool()>& done) {
    // Raised before `done` is tested, since a waker that reads zero skips the notification.
    // Testing under poll_lock_ keeps a wake-up from falling between the test and the sleep.
    ++pollers_;
    std::unique_lock hold(poll_lock_);
    if (!done())
        poll_wake_.wait_for(hold, std::chrono::milliseconds(1));
    hold.unlock();
    --pollers_;
    return done();
}

void RenderThread::nvn_wake_sync_pollers() {
    // With nobody polling, a finished job costs one atomic read here and no lock.
    if (pollers_ == 0)
        return;
    const std::lock_guard hold(poll_lock_);
    poll_wake_.notify_all();
}

}  // namespace ks::gfx
