// The one thread that calls the renderer, and the first-in, first-out queue of jobs that is the
// only way onto it. A job that the render thread itself gives runs at once, ahead of the queue.
#pragma once

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/result.h"
#include "gfx/common/job.h"
#include "gfx/common/job_log.h"
#include "gfx/model/sync.h"
#include "platform/thread.h"

namespace ks::gfx {

// What the render thread is doing, for diagnostics on any thread.
const char* render_activity();

// Names a step of a job for its lifetime. The text must stay.
class ScopedActivity {
public:
    explicit ScopedActivity(const char* text);
    ScopedActivity(const ScopedActivity&) = delete;
    ~ScopedActivity();

private:
    const char* outer_;
};

class RenderThread {
public:
    struct Callbacks {
        std::function<Result<>()> start;
        std::function<void()> before_job;
        std::function<void()> end;             // also after a failed start
        std::function<void(bool)> game_waits;  // on a game thread, around its wait for a job
    };

    RenderThread();
    ~RenderThread() { stop(); }

    // Returns what `start` answered on the new thread.
    Result<> start(Callbacks callbacks);

    // Runs the jobs that are queued, then ends the thread.
    void stop();

    platform::ThreadId id() const { return id_; }
    bool is_current() const { return platform::current_thread_id() == id_; }

    // Returns at once; the queue keeps `work`.
    template <std::invocable Work>
    void nvn_job_post(JobLabel label, Work work) {
        if (is_current())
            work();
        else
            post(new Job<Work>(label, std::move(work)));
    }

    // Returns when `work` has run, and allocates nothing. A sync wait is left for its caller to
    // file under its result.
    template <std::invocable Work>
    JobWait nvn_job_run_and_wait(JobLabel label, Work&& work) {
        if (is_current()) {
            work();
            return {};
        }
        Job<Work&> job(label, work);
        return wait_for(job);
    }

    // The same for work with a result.
    template <std::invocable Work>
    auto ask(JobLabel label, Work&& work) {
        std::invoke_result_t<Work> answer{};
        nvn_job_run_and_wait(label, [&] { answer = work(); });
        return answer;
    }

    bool has_posted_jobs() const { return posted_pending_ != 0; }

    // Returns once every job that was posted before has run.
    void nvn_job_barrier();

    std::uint64_t jobs_enqueued() const { return jobs_enqueued_; }
    std::uint64_t jobs_run() const { return jobs_run_; }
    bool busy() const { return jobs_run() != jobs_enqueued(); }

    // Unless `done` holds, sleeps until the pollers are woken, for at most a millisecond. Returns
    // whether it holds then.
    bool poll_once(const std::function<bool()>& done);

    // After every job, and wherever a renderer sees a fence pass.
    void nvn_wake_sync_pollers();

    JobLog& log() { return log_; }

    // What waiting has cost the game's threads: by the job, and for syncs by the result.
    struct Waits {
        std::array<JobWait, std::to_underlying(JobKind::count)> by_kind;
        std::array<JobWait, 4> by_sync_result;
    };
    const Waits& waits() const { return waits_; }
    void file_sync_wait(WaitResult result, const JobWait& wait);

private:
    using Time = platform::Clock::time_point;

    struct nvn_job {
        nvn_job(JobLabel label, void (*run)(nvn_job&)) : label(label), run(run) {}
        virtual ~nvn_job() = default;

        JobLabel label;
        void (*run)(nvn_job&);
        nvn_job* next = nullptr;
        std::condition_variable* waiter = nullptr;  // null for a posted job, which the loop owns
        bool done = false;
        Time begin, end;
    };

    template <class Work>
    struct Job : nvn_job {
        Job(JobLabel label, Work work)
            : nvn_job(label, [](nvn_job& job) { static_cast<Job&>(job).work(); }),
              work(std::forward<Work>(work)) {}

        Work work;
    };

    void post(nvn_job* job);
    JobWait wait_for(nvn_job& job);
    void append(nvn_job& job);
    JobWait jobs_ahead() const;
    void nvn_job_loop();
    nvn_job* take_job();
    void run(nvn_job& job);
    void log_event(const char* event, const nvn_job& job, Time time);

    Callbacks callbacks_;
    std::atomic<platform::ThreadId> id_ = 0;
    JobLog log_;
    Waits waits_;

    std::mutex lock_;
    std::condition_variable work_arrived_;
    nvn_job* head_ = nullptr;  // stays in the queue while it runs
    nvn_job* tail_ = nullptr;
    bool head_is_running_ = false;
    bool stopping_ = false;
    std::atomic<std::uint64_t> jobs_enqueued_ = 0;
    std::atomic<std::uint64_t> jobs_run_ = 0;
    std::atomic<std::uint32_t> posted_pending_ = 0;

    std::mutex poll_lock_;
    std::condition_variable poll_wake_;
    std::atomic<int> pollers_ = 0;

    platform::Thread thread_;
};

}  // namespace ks::gfx
