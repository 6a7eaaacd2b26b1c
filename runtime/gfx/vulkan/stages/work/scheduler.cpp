/*
 * Runs queued closures on a fixed set of threads, with one mutex guarding the lists, the counts,
 * the climate and the closing flag. A push or a climate change signals jobs_, where idle workers
 * sleep; can_take says whether there is something to wake for and take removes it, so the two must
 * apply the same conditions. A job runs with the lock released; the worker then updates the counts
 * and signals done_, where the wait functions and close sleep. Thread ids and the raise counter
 * are atomics, used without the lock.
 */
#include "gfx/vulkan/stages/work/scheduler.h"

#include <algorithm>

#include "base/env.h"

namespace ks::gfx::vk {

unsigned SchedulerSettings::worker_count(unsigned processors, std::optional<std::int64_t> chosen) {
    // A choice outside the range is ignored, not clamped: 20 falls through to the processor count.
    if (chosen && *chosen >= 1 && *chosen <= most_workers)
        return static_cast<unsigned>(*chosen);
    // 8 processors give 6 workers, 2 count as 3 and give 1, and 32 are cut to 18 and give 16. The
    // lower bound of 3 keeps the unsigned subtraction from reaching 0 or wrapping.
    return std::min(std::max(processors, 3u), 18u) - 2;
}

unsigned SchedulerSettings::preparation_count(unsigned workers,
                                              std::optional<std::int64_t> chosen) {
    // Unlike worker_count, too large a choice is cut down: 20 becomes 16.
    if (chosen && *chosen > 0)
        return static_cast<unsigned>(std::min<std::int64_t>(*chosen, most_workers));
    return workers < 3 ? 1 : workers / 2;
}

SchedulerSettings SchedulerSettings::from_environment(unsigned processors) {
    SchedulerSettings settings;
    settings.workers = worker_count(processors, env::integer("KS_VK_WORKERS"));
    settings.preparation_workers =
        preparation_count(settings.workers, env::integer("KS_VK_PREP_WORKERS"));
    // Clamping in 64 bits before the cast turns -1 into 0 rather than a huge unsigned limit.
    settings.preparation_in_fight = static_cast<unsigned>(
        std::clamp<std::int64_t>(env::integer("KS_VK_PREP_FIGHT").value_or(0), 0, most_workers));
    settings.lower_in_fights = env::integer("KS_VK_WORKER_PRIO").value_or(1) != 0;
    return settings;
}

unsigned SchedulerSettings::preparation_limit(Climate climate) const {
    switch (climate) {
    case Climate::calm: return preparation_workers;
    case Climate::near_fight:
    case Climate::in_fight: return preparation_in_fight;
    // 64 is above most_workers, so while a loading screen is held every worker may prepare at
    // once.
    case Climate::loading_hold: return preparation_in_loading_hold;
    }
    return 0;
}

// make_unique sets the ids to 0, which raise_workers and worker_index read as "not started yet".
Scheduler::Scheduler(SchedulerSettings settings, SetPriority set_priority)
    : settings_(settings),
      set_priority_(std::move(set_priority)),
      thread_ids_(std::make_unique<std::atomic<platform::ThreadId>[]>(settings.workers)) {}

Scheduler::~Scheduler() { close(); }

// Does nothing when the workers already run or closing has begun. Each thread's closure holds its
// own copy of `first`.
void Scheduler::start(std::function<void()> first) {
    std::lock_guard hold(lock_);
    if (!threads_.empty() || closing_)
        return;
    // Set before any thread exists, since each worker takes one off after its `first`.
    first_running_ = settings_.workers;
    for (unsigned i = 0; i < settings_.workers; ++i)
        threads_.emplace_back([this, i, first] { work(i, first); });
}

void Scheduler::push(JobList list, Job job, JobKind kind) {
    {
        // The entry and its counts change under one lock, so a waiter never sees one without the
        // other.
        std::lock_guard hold(lock_);
        lists_[std::size_t(list)].push_back({std::move(job), kind});
        ListCounts& counts = counts_.lists[std::size_t(list)];
        ++counts.queued;
        ++counts.waiting;
        counts.pipelines_queued += kind == JobKind::pipeline ? 1 : 0;
    }
    jobs_.notify_one();
}

// Urgent jobs run newest first: after pushing A and then B, B is taken before A.
void Scheduler::push_front(Job job, JobKind kind) {
    {
        std::lock_guard hold(lock_);
        lists_[std::size_t(JobList::foreground)].push_front({std::move(job), kind});
        ListCounts& counts = counts_.lists[std::size_t(JobList::foreground)];
        ++counts.queued;
        ++counts.waiting;
        counts.pipelines_queued += kind == JobKind::pipeline ? 1 : 0;
    }
    jobs_.notify_one();
}

void Scheduler::set_climate(Climate climate) {
    {
        std::lock_guard hold(lock_);
        if (climate_ == climate)
            return;
        climate_ = climate;
    }
    // All are woken because a higher limit can open several places at once: going from 0 to 3 lets
    // three sleepers take preparation jobs.
    jobs_.notify_all();
}

bool Scheduler::close(std::optional<std::chrono::steady_clock::duration> limit) {
    std::vector<std::thread> threads;
    {
        std::lock_guard hold(lock_);
        closing_ = true;
        // The threads are moved out so that they can be joined without lock_, which each worker
        // needs in order to end.
        threads.swap(threads_);
    }
    jobs_.notify_all();
    done_.notify_all();
    if (limit) {
        std::unique_lock hold(lock_);
        // ended_ counts workers that have left their loop, so reaching the number of threads means
        // the joins below are short.
        if (!done_.wait_for(hold, *limit, [&] { return ended_ >= threads.size(); })) {
            threads_ = std::move(threads);  // joined by a later close, if the scheduler goes
            return false;
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard hold(lock_);
    // The foreground list is left out because workers return only once take finds it empty.
    for (JobList list : {JobList::background, JobList::preparation}) {
        std::deque<Entry>& jobs = lists_[std::size_t(list)];
        counts_.dropped += jobs.size();
        counts_.lists[std::size_t(list)].waiting = 0;
        jobs.clear();
    }
    return true;
}

bool Scheduler::closing() const {
    std::lock_guard hold(lock_);
    return closing_;
}

// `ready` runs with lock_ held, so it must not call members that lock, such as counts().
bool Scheduler::wait_until(const std::function<bool(const SchedulerCounts&)>& ready,
                           std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(lock_);
    return done_.wait_until(hold, deadline, [&] { return ready(counts_); });
}

// `waiting` drops when a job is taken, but done_ is signalled when one finishes, so the caller may
// wake some time after there is room.
bool Scheduler::wait_for_room(JobList list, std::size_t most,
                              std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(lock_);
    return done_.wait_until(hold, deadline, [&] { return counts_[list].waiting <= most; });
}

// The count is also 0 before start, so a call made then returns true at once.
bool Scheduler::wait_first_done(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock hold(lock_);
    return done_.wait_until(hold, deadline, [&] { return first_running_ == 0; });
}

void Scheduler::wake_waiters() {
    {
        // A waiter holds lock_ from testing its condition until it sleeps. Passing through the
        // lock keeps the signal from falling between the two and being lost.
        std::lock_guard hold(lock_);
    }
    done_.notify_all();
}

void Scheduler::raise_workers() {
    {
        std::lock_guard hold(lock_);
        ++counts_.raised;
    }
    // Tells each worker that the priority it remembers is out of date; see `set` in work.
    raises_.fetch_add(1, std::memory_order_relaxed);
    if (!set_priority_)
        return;
    for (unsigned i = 0; i < settings_.workers; ++i)
        if (const platform::ThreadId thread = thread_ids_[i].load(std::memory_order_relaxed))
            set_priority_(thread, WorkerPriority::normal);
}

SchedulerCounts Scheduler::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

// The wait condition of idle workers. With a limit of 3, three preparation jobs running and only
// preparation waiting, it is false and the worker sleeps on.
bool Scheduler::can_take() const {
    if (!lists_[std::size_t(JobList::foreground)].empty())
        return true;
    if (closing_)
        return false;
    return !lists_[std::size_t(JobList::background)].empty() ||
           (!lists_[std::size_t(JobList::preparation)].empty() &&
            counts_.preparation_running < settings_.preparation_limit(climate_));
}

std::optional<Scheduler::Taken> Scheduler::take() {
    for (JobList list : {JobList::foreground, JobList::background, JobList::preparation}) {
        std::deque<Entry>& jobs = lists_[std::size_t(list)];
        if (jobs.empty() || (closing_ && list != JobList::foreground))
            continue;
        if (list == JobList::preparation &&
            counts_.preparation_running >= settings_.preparation_limit(climate_))
            continue;
        Taken taken{std::move(jobs.front().job), list, jobs.front().kind};
        jobs.pop_front();
        --counts_.lists[std::size_t(list)].waiting;
        // Raised under the same lock as the limit check, so two workers cannot both take the last
        // place. A limit that drops later does not stop jobs already running.
        if (list == JobList::preparation)
            ++counts_.preparation_running;
        return taken;
    }
    return std::nullopt;
}

// No list means an idle worker, which gets the same priority as foreground and background work.
// Preparation is lowered in a fight even when lower_in_fights is off.
WorkerPriority Scheduler::priority_for(std::optional<JobList> list) const {
    const bool fight = climate_ == Climate::in_fight;
    if (list == JobList::preparation) {
        if (climate_ == Climate::loading_hold)
            return WorkerPriority::normal;
        return fight ? WorkerPriority::lowest : WorkerPriority::below_normal;
    }
    return fight && settings_.lower_in_fights ? WorkerPriority::below_normal
                                              : WorkerPriority::normal;
}

std::optional<unsigned> Scheduler::worker_index(platform::ThreadId thread) const {
    for (unsigned i = 0; i < settings_.workers; ++i)
        if (thread != 0 && thread_ids_[i].load(std::memory_order_relaxed) == thread)
            return i;
    return std::nullopt;
}

void Scheduler::work(unsigned index, const std::function<void()>& first) {
    // Published before `first` runs, so the worker can be raised and named during that work too.
    thread_ids_[index].store(platform::current_thread_id(), std::memory_order_relaxed);
    if (first)
        first();
    {
        std::lock_guard hold(lock_);
        --first_running_;
    }
    done_.notify_all();

    // Empty at first, so the first `set` calls set_priority_ whatever is wanted; later calls are
    // skipped while nothing changes.
    std::optional<WorkerPriority> priority;
    std::uint64_t raises_seen = 0;
    const platform::ThreadId self = platform::current_thread_id();
    auto set = [&](WorkerPriority wanted) {
        // Raised from outside since: the priority the thread has is no longer the one it set.
        if (const std::uint64_t raises = raises_.load(std::memory_order_relaxed);
            raises != raises_seen) {
            raises_seen = raises;
            // raise_workers set the thread to normal. If below_normal was remembered and is wanted
            // again, this makes the two differ, so it is set anew.
            priority = WorkerPriority::normal;
        }
        if (priority != wanted && set_priority_)
            set_priority_(self, wanted);
        priority = wanted;
    };
    std::unique_lock hold(lock_);
    for (;;) {
        set(priority_for(std::nullopt));
        jobs_.wait(hold, [&] { return closing_ || can_take(); });
        std::optional<Taken> taken = take();
        if (!taken) {
            // When closing, take looks only at the foreground list, so an empty result means that
            // list is drained.
            if (closing_) {
                ++ended_;
                done_.notify_all();
                return;
            }
            continue;
        }
        // Worked out before unlocking, since it reads climate_.
        const WorkerPriority wanted = priority_for(taken->list);
        hold.unlock();
        set(wanted);
        taken->job();
        taken->job = nullptr;  // what the job holds goes before it counts as done
        hold.lock();
        ListCounts& counts = counts_.lists[std::size_t(taken->list)];
        ++counts.done;
        counts.pipelines_done += taken->kind == JobKind::pipeline ? 1 : 0;
        if (taken->list == JobList::preparation) {
            --counts_.preparation_running;
            jobs_.notify_one();  // a preparation place is free
        }
        done_.notify_all();
    }
}

}  // namespace ks::gfx::vk
