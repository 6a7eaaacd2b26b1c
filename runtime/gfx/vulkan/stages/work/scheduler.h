// The shader workers' jobs: closures on three lists. The foreground list (programs the game hands
// over, single stages, predicted pipelines) always goes first, the background list (whole
// containers) next, and the preparation list (every container of the game's data, ahead of time)
// only when both are empty, a bounded number at a time, and not near a fight unless a loading
// screen is held. Workers finish what they took when the host closes; the foreground list is
// drained, the others are dropped.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace ks::gfx::vk {

enum class JobList : std::uint8_t { foreground = 0, background = 1, preparation = 2 };
// What a job makes: stages (and the programs and containers they come from), or pipelines (whole,
// linked, or their libraries), which the loading screen's time-out counts apart.
enum class JobKind : std::uint8_t { stage, pipeline };

// What the present path says of the game, which decides how much preparation may run and at
// which priority the workers run: in a fight (a compute dispatch since the last present), near one
// (fewer than 600 frames after it), calm, or holding a loading screen.
enum class Climate : std::uint8_t { calm, near_fight, in_fight, loading_hold };

constexpr bool fight_near(Climate climate) {
    return climate == Climate::near_fight || climate == Climate::in_fight;
}

enum class WorkerPriority : std::uint8_t { normal, below_normal, lowest };

struct SchedulerSettings {
    static constexpr unsigned most_workers = 16;
    static constexpr unsigned preparation_in_loading_hold = 64;

    unsigned workers = 1;               // KS_VK_WORKERS
    unsigned preparation_workers = 1;   // KS_VK_PREP_WORKERS: preparation jobs at a time, calm
    unsigned preparation_in_fight = 0;  // KS_VK_PREP_FIGHT
    bool lower_in_fights = true;        // KS_VK_WORKER_PRIO

    // min(processors, 18) - 2, fewer than 4 processors counted as 3; `chosen` from 1 to 16 wins.
    static unsigned worker_count(unsigned processors, std::optional<std::int64_t> chosen);
    // `chosen` above 0, else half the workers, 1 with fewer than 3.
    static unsigned preparation_count(unsigned workers, std::optional<std::int64_t> chosen);
    static SchedulerSettings from_environment(unsigned processors);

    unsigned preparation_limit(Climate climate) const;
};

struct ListCounts {
    std::uint64_t queued = 0;  // ever pushed
    std::uint64_t done = 0;
    std::size_t waiting = 0;                                 // on the list now
    std::uint64_t pipelines_queued = 0, pipelines_done = 0;  // of them, pipeline jobs
};

struct SchedulerCounts {
    std::array<ListCounts, 3> lists;
    unsigned preparation_running = 0;
    std::uint64_t dropped = 0;  // left on the background and preparation lists at closing
    std::uint64_t raised = 0;   // times the workers were raised for a waiting draw

    const ListCounts& operator[](JobList list) const { return lists[std::size_t(list)]; }
};

class Scheduler {
public:
    using Job = std::move_only_function<void()>;
    // Sets a worker thread's priority: its own, or every worker's when a draw waits.
    using SetPriority = std::function<void(platform::ThreadId, WorkerPriority)>;

    explicit Scheduler(SchedulerSettings settings, SetPriority set_priority = {});
    ~Scheduler();  // closes
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Starts the workers. Each first runs `first` (they share its work among themselves: the
    // pipelines of earlier runs), then takes jobs.
    void start(std::function<void()> first = {});

    // Foreground jobs go to the tail, or to the head for urgency; the others to their tails.
    void push(JobList list, Job job, JobKind kind = JobKind::stage);
    void push_front(Job job, JobKind kind = JobKind::stage);

    void set_climate(Climate climate);

    // Sets the closing flag, wakes everyone and waits for the workers: at most `limit`, when one is
    // given. False when a worker had not ended by then: they are left running, and a later close
    // (the destructor's) waits for them.
    bool close(std::optional<std::chrono::steady_clock::duration> limit = std::nullopt);
    bool closing() const;

    // Waits on the done condition, which is signalled after every job, until `ready(counts)`
    // holds or the deadline passes; says whether it held.
    bool wait_until(const std::function<bool(const SchedulerCounts&)>& ready,
                    std::chrono::steady_clock::time_point deadline);
    // Until at most `most` jobs wait on `list`; false when the deadline came first. A producer
    // that keeps a bounded backlog sleeps here, woken as jobs finish.
    bool wait_for_room(JobList list, std::size_t most,
                       std::chrono::steady_clock::time_point deadline);
    // Until every worker has run `first`.
    bool wait_first_done(std::chrono::steady_clock::time_point deadline);
    // Wakes the waiters of wait_until, to look at something the counts do not show.
    void wake_waiters();
    // The render thread waits for a worker's stage: every worker goes to normal priority until it
    // next changes its own. Counted.
    void raise_workers();

    SchedulerCounts counts() const;
    unsigned workers() const { return settings_.workers; }
    const SchedulerSettings& settings() const { return settings_; }
    // Which worker the thread is, once it started; any thread, without the lock (the stall
    // report names the workers while one of them may hold it).
    std::optional<unsigned> worker_index(platform::ThreadId thread) const;

private:
    struct Entry {
        Job job;
        JobKind kind;
    };
    struct Taken {
        Job job;
        JobList list;
        JobKind kind;
    };

    void work(unsigned index, const std::function<void()>& first);
    std::optional<Taken> take();  // with the lock held
    bool can_take() const;
    WorkerPriority priority_for(std::optional<JobList> list) const;

    const SchedulerSettings settings_;
    const SetPriority set_priority_;

    mutable std::mutex lock_;
    std::condition_variable jobs_;  // a job arrived, the climate changed, or the host closes
    std::condition_variable done_;  // a job finished
    std::array<std::deque<Entry>, 3> lists_;
    SchedulerCounts counts_;
    Climate climate_ = Climate::calm;
    bool closing_ = false;
    unsigned first_running_ = 0;
    std::size_t ended_ = 0;  // workers that saw the closing flag and returned
    std::vector<std::thread> threads_;
    std::unique_ptr<std::atomic<platform::ThreadId>[]> thread_ids_;  // of each worker, 0 before
    std::atomic<std::uint64_t> raises_ = 0;  // a worker that sees it change sets its own again
};

}  // namespace ks::gfx::vk
