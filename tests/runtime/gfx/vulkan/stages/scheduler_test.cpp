/*
 * Runs the scheduler with real worker threads and checks job order, counts, limits, closing and
 * thread priorities. Many tests push their jobs before start(), or hold the workers in a Gate, so
 * that what runs and what waits is known when the counts are read. The gate is then opened and
 * wait_until(all_done, soon()) lets the workers finish before the results are compared. Jobs
 * capture the test's locals by reference, so they have to be done before those locals go out of
 * scope.
 */
#include "gfx/vulkan/stages/work/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

// The deadline is counted from the call, so each wait gets its own 20 seconds and a stuck worker
// ends in a failed check instead of a hang.
auto soon() { return std::chrono::steady_clock::now() + 20s; }

// Jobs that hold their worker until the gate opens.
class Gate {
public:
    // Opening is for good: open_ is never cleared, so a job that calls pass() later goes straight
    // through.
    void open() {
        {
            // The flag changes under the lock, or a job that has just tested it and is about to
            // sleep could miss the notification.
            std::lock_guard hold(lock_);
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock hold(lock_);
        ++waiting_;
        // One condition variable serves both the jobs and the test thread, each with its own
        // condition, so every sleeper has to be woken to test its own.
        changed_.notify_all();
        changed_.wait(hold, [&] { return open_; });
        // The count falls again once the gate is open, so wait_for_waiting() belongs before
        // open(); afterwards the number may never be reached.
        --waiting_;
    }
    // Returns once at least count jobs are inside pass() at the same moment. More than count also
    // ends the wait, so an upper limit needs a check of its own.
    void wait_for_waiting(int count) {
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return waiting_ >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Keeps the most jobs that ran at once.
struct Concurrency {
    std::atomic<int> now = 0;
    std::atomic<int> most = 0;
    void enter() {
        // The increment returns this job's own view of the number running, which no other thread
        // can change before it is compared.
        const int seen = ++now;
        // A failed exchange reloads old, so the loop tries again only while the stored peak is
        // lower. With most at 2 and seen at 3, a thread that stores 4 in between ends the loop and
        // the 4 stays.
        for (int old = most; old < seen && !most.compare_exchange_weak(old, seen);) {
        }
    }
    void leave() { --now; }
};

// Compares the lists one by one, so a surplus in one cannot hide a lack in another. It is true at
// once when nothing was pushed, so the jobs have to be pushed before waiting on it.
bool all_done(const SchedulerCounts& counts) {
    for (const ListCounts& list : counts.lists)
        if (list.done != list.queued)
            return false;
    return true;
}

// The stall report names the workers by their index; another thread is none of them.
TEST(Scheduler, KnowsEachWorkerByItsThread) {
    Scheduler scheduler({.workers = 3});
    Gate gate;
    std::mutex lock;
    std::vector<std::optional<unsigned>> seen;
    for (int i = 0; i < 3; ++i)
        scheduler.push(JobList::foreground, [&] {
            {
                // Three workers append to the same vector at once.
                std::lock_guard hold(lock);
                seen.push_back(scheduler.worker_index(platform::current_thread_id()));
            }
            gate.pass();  // each job holds its worker, so that all three run one each
        });
    scheduler.start();
    gate.wait_for_waiting(3);
    gate.open();
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
    std::vector<unsigned> indices;
    for (const std::optional<unsigned>& index : seen) {
        ASSERT_TRUE(index.has_value());
        indices.push_back(*index);
    }
    // The workers reach the push in no fixed order, so the indices are sorted before they are
    // compared with 0, 1, 2.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_FALSE(scheduler.worker_index(platform::current_thread_id()).has_value());
    EXPECT_FALSE(scheduler.worker_index(0).has_value());
}

TEST(Scheduler, ForegroundGoesFirstThenBackgroundThenPreparation) {
    // A single worker runs the jobs one after another, so the order vector needs no lock and shows
    // exactly the order in which they were taken.
    Scheduler scheduler({.workers = 1, .preparation_workers = 1});
    std::vector<std::string> order;
    // The name is copied into the job because the parameter is gone when the job runs; order is
    // shared by reference.
    auto job = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
    scheduler.push(JobList::preparation, job("prep 1"));
    scheduler.push(JobList::background, job("container 1"));
    scheduler.push(JobList::foreground, job("program 1"));
    scheduler.push(JobList::preparation, job("prep 2"));
    scheduler.push(JobList::background, job("container 2"));
    scheduler.push(JobList::foreground, job("program 2"));
    // Pushed last yet expected first: push_front goes ahead of the foreground jobs that are
    // already queued.
    scheduler.push_front(job("fragment only"));
    scheduler.start();
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
    EXPECT_EQ(order, (std::vector<std::string>{"fragment only", "program 1", "program 2",
                                               "container 1", "container 2", "prep 1", "prep 2"}));
}

// The pipeline jobs are counted apart from the stage jobs of the same list, queued and done.
TEST(Scheduler, CountsPipelineJobsApartFromStageJobs) {
    Scheduler scheduler({.workers = 2});
    Gate gate;
    // These two gated jobs take both workers, the pipeline job first because it was pushed to the
    // front. The three pushed after them cannot start until the gate opens.
    scheduler.push(JobList::foreground, [&] { gate.pass(); });
    scheduler.push_front([&] { gate.pass(); }, JobKind::pipeline);
    scheduler.push(JobList::foreground, [] {}, JobKind::pipeline);
    scheduler.push(JobList::background, [] {}, JobKind::pipeline);
    scheduler.push(JobList::background, [] {});
    scheduler.start();
    gate.wait_for_waiting(2);  // one stage and one pipeline job running, the rest waiting
    SchedulerCounts counts = scheduler.counts();
    // Queued counts what was pushed, not what is left: two of the three foreground jobs are
    // already running here. Two of the three are pipeline jobs, and those are counted in both
    // numbers.
    EXPECT_EQ(counts[JobList::foreground].queued, 3u);
    EXPECT_EQ(counts[JobList::foreground].pipelines_queued, 2u);
    EXPECT_EQ(counts[JobList::foreground].pipelines_done, 0u);
    EXPECT_EQ(counts[JobList::background].pipelines_queued, 1u);
    gate.open();
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
    counts = scheduler.counts();
    EXPECT_EQ(counts[JobList::foreground].pipelines_done, 2u);
    EXPECT_EQ(counts[JobList::background].pipelines_done, 1u);
    EXPECT_EQ(counts[JobList::background].done, 2u);
}

// A producer that keeps its backlog bounded sleeps until the workers have taken enough; it does not
// come back while the list is still over the bound.
TEST(Scheduler, AWaitForRoomEndsOnlyWhenTheListHasRoom) {
    Scheduler scheduler({.workers = 1});
    Gate gate;
    scheduler.start();
    for (int i = 0; i < 7; ++i)
        scheduler.push(JobList::background, [&] { gate.pass(); });
    gate.wait_for_waiting(1);  // one taken, six on the list
    // Six jobs wait and the bound is 4, with the only worker held, so the wait can only run into
    // its deadline. The deadline is short because this failure is the expected result.
    EXPECT_FALSE(
        scheduler.wait_for_room(JobList::background, 4, std::chrono::steady_clock::now() + 50ms));
    // A list exactly at the bound has room: six waiting against a bound of 6.
    EXPECT_TRUE(scheduler.wait_for_room(JobList::background, 6, soon()));
    gate.open();
    EXPECT_TRUE(scheduler.wait_for_room(JobList::background, 4, soon()));
    // The worker goes on taking jobs after the wait returns, so only the upper bound can be
    // checked.
    EXPECT_LE(scheduler.counts()[JobList::background].waiting, 4u);
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
}

TEST(Scheduler, PreparationRunsABoundedNumberAtATimeByClimate) {
    struct Row {
        Climate climate;
        int expected_most;
    };
    // Four workers; two preparation jobs at a time when calm, none near a fight, every worker
    // while a loading screen is held.
    for (const Row row : {Row{Climate::calm, 2}, Row{Climate::loading_hold, 4}}) {
        // Eight jobs are more than the four workers, so the peak is set by the scheduler's limit
        // and not by a lack of jobs. Calm takes the limit of 2 from preparation_workers, and the
        // loading hold lifts it to all 4 workers.
        Scheduler scheduler({.workers = 4, .preparation_workers = 2, .preparation_in_fight = 0});
        scheduler.set_climate(row.climate);
        Gate gate;
        Concurrency running;
        for (int i = 0; i < 8; ++i)
            scheduler.push(JobList::preparation, [&] {
                running.enter();
                gate.pass();
                running.leave();
            });
        scheduler.start();
        // Holding the jobs at the gate makes them overlap for certain; without it short jobs could
        // finish one by one and the peak would stay below the limit.
        gate.wait_for_waiting(row.expected_most);
        gate.open();
        ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
        // The peak covers the whole run, so one job too many is caught even if it starts after the
        // gate opened.
        EXPECT_EQ(running.most, row.expected_most) << int(row.climate);
    }
}

TEST(Scheduler, NearAFightNoPreparationStartsButForegroundWorkGoesOn) {
    for (const Climate fight : {Climate::near_fight, Climate::in_fight}) {
        SCOPED_TRACE(int(fight));
        Scheduler scheduler({.workers = 2, .preparation_workers = 2, .preparation_in_fight = 0});
        scheduler.set_climate(fight);
        std::atomic<bool> prepared = false;
        scheduler.push(JobList::preparation, [&] { prepared = true; });
        std::atomic<int> programs = 0;
        for (int i = 0; i < 5; ++i)
            scheduler.push(JobList::foreground, [&] { ++programs; });
        scheduler.start();
        // all_done would not come true here, since the preparation list stays at one queued and
        // none done. The wait looks at the five foreground jobs alone.
        ASSERT_TRUE(scheduler.wait_until(
            [](const SchedulerCounts& c) { return c[JobList::foreground].done == 5; }, soon()));
        // The job is still on its list, so it was held back and not dropped.
        EXPECT_EQ(scheduler.counts()[JobList::preparation].waiting, 1u);
        EXPECT_FALSE(prepared);
        // Nothing is pushed after this, so the change of climate alone has to get the held job
        // started.
        scheduler.set_climate(Climate::calm);
        ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
        EXPECT_TRUE(prepared);
    }
}

TEST(Scheduler, AtClosingTheForegroundIsDrainedAndTheRestDropped) {
    Scheduler scheduler({.workers = 1, .preparation_workers = 1});
    Gate gate;
    scheduler.push(JobList::foreground, [&] { gate.pass(); });
    scheduler.start();
    // With the only worker held, the four jobs pushed next are sure to be still on their lists
    // when closing begins.
    gate.wait_for_waiting(1);
    std::atomic<int> programs = 0, others = 0;
    scheduler.push(JobList::foreground, [&] { ++programs; });
    scheduler.push(JobList::background, [&] { ++others; });
    scheduler.push(JobList::preparation, [&] { ++others; });
    scheduler.push_front([&] { ++programs; });
    // close() without a limit waits for the worker, which waits for the gate. Called on this
    // thread it would never let the test reach gate.open().
    std::thread closer([&] { scheduler.close(); });
    // The gate may open only once closing has begun, or the worker could take the background and
    // preparation jobs in the ordinary way.
    while (!scheduler.closing())
        std::this_thread::yield();
    gate.open();
    closer.join();
    EXPECT_EQ(programs, 2);
    EXPECT_EQ(others, 0);
    // One background and one preparation job; the foreground job pushed to the front was run and
    // is not among them.
    EXPECT_EQ(scheduler.counts().dropped, 2u);
}

// A worker held in its job past the limit is left running; a later close waits for it.
TEST(Scheduler, AClosingWithALimitLeavesAWorkerThatDoesNotEnd) {
    Scheduler scheduler({.workers = 2, .preparation_workers = 1});
    Gate gate;
    scheduler.push(JobList::foreground, [&] { gate.pass(); });
    scheduler.start();
    gate.wait_for_waiting(1);
    EXPECT_FALSE(scheduler.close(std::chrono::milliseconds(1)));
    // The missed limit does not take the closing back.
    EXPECT_TRUE(scheduler.closing());
    gate.open();
    EXPECT_TRUE(scheduler.close(std::chrono::seconds(30)));
    EXPECT_EQ(scheduler.counts()[JobList::foreground].done, 1u);

    // Workers that have no job at all must also wake up and end when the scheduler closes.
    Scheduler idle({.workers = 2, .preparation_workers = 1});
    idle.start();
    EXPECT_TRUE(idle.close(std::chrono::seconds(30)));
}

TEST(Scheduler, EveryWorkerRunsTheFirstWorkBeforeTakingJobs) {
    Scheduler scheduler({.workers = 3, .preparation_workers = 1});
    std::atomic<int> first = 0;
    std::atomic<int> first_seen_by_job = 0;
    // Queued before the start, so a worker that skipped the first work could take it at once and
    // would store 0.
    scheduler.push(JobList::foreground, [&] { first_seen_by_job = first.load(); });
    Gate gate;
    scheduler.start([&] {
        ++first;
        gate.pass();
    });
    // Three threads inside the gate at once prove that the first work runs on each worker and not
    // just once.
    gate.wait_for_waiting(3);
    EXPECT_EQ(scheduler.counts()[JobList::foreground].done, 0u);
    gate.open();
    ASSERT_TRUE(scheduler.wait_first_done(soon()));
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
    EXPECT_EQ(first, 3);
    // The worker that runs the job has counted its own first work before it, so the value cannot
    // be 0.
    EXPECT_GE(first_seen_by_job, 1);
}

// Workers go below normal only in a fight, not near one; preparation runs below normal, lowest in
// a fight and at normal priority while a loading screen is held.
TEST(Scheduler, WorkersGoBelowNormalInAFightAndPreparationLower) {
    const struct {
        Climate climate;
        WorkerPriority jobs, preparation;
    } rows[] = {
        {Climate::calm, WorkerPriority::normal, WorkerPriority::below_normal},
        {Climate::near_fight, WorkerPriority::normal, WorkerPriority::below_normal},
        {Climate::in_fight, WorkerPriority::below_normal, WorkerPriority::lowest},
        {Climate::loading_hold, WorkerPriority::normal, WorkerPriority::normal},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.climate));
        std::mutex lock;
        std::vector<WorkerPriority> set;
        // One preparation job is allowed in a fight, or the job below would never finish in that
        // row. The callback records the priorities asked for; lock and set are declared before the
        // scheduler so that they outlive its workers.
        Scheduler scheduler({.workers = 1, .preparation_workers = 1, .preparation_in_fight = 1},
                            [&](platform::ThreadId, WorkerPriority p) {
                                std::lock_guard hold(lock);
                                set.push_back(p);
                            });
        scheduler.set_climate(row.climate);
        scheduler.push(JobList::preparation, [] {});
        scheduler.start();
        ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
        scheduler.close();
        std::lock_guard hold(lock);
        ASSERT_FALSE(set.empty());
        // The worker takes the priority for ordinary jobs first and changes only when it gets to
        // the preparation job.
        EXPECT_EQ(set[0], row.jobs);
        // A thread's priority is set only when it changes.
        const auto changed =
            std::ranges::find_if(set, [&](WorkerPriority p) { return p != row.jobs; });
        if (row.preparation == row.jobs) {
            EXPECT_EQ(changed, set.end());
        } else {
            // In a fight the record starts with below_normal, and the first different entry has to
            // be lowest.
            ASSERT_NE(changed, set.end());
            EXPECT_EQ(*changed, row.preparation);
        }
    }
}

// A draw that waits for a worker's stage raises every worker to normal priority; each sets its own
// again at its next job, though it thinks it never changed.
TEST(Scheduler, ADrawThatWaitsRaisesEveryWorker) {
    std::mutex lock;
    std::vector<std::pair<platform::ThreadId, WorkerPriority>> set;
    Scheduler scheduler({.workers = 2}, [&](platform::ThreadId thread, WorkerPriority p) {
        std::lock_guard hold(lock);
        set.emplace_back(thread, p);
    });
    scheduler.set_climate(Climate::in_fight);
    scheduler.start();
    const auto count = [&] {
        std::lock_guard hold(lock);
        return set.size();
    };
    // No job is pushed yet, so the two entries come from the workers' own start. The poll gives
    // them about five seconds, 1000 times 5 ms.
    for (int i = 0; i < 1000 && count() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(count(), 2u);
    scheduler.raise_workers();
    EXPECT_EQ(scheduler.counts().raised, 1u);
    {
        std::lock_guard hold(lock);
        // Two entries from the workers and two from the raise, which are already recorded when
        // raise_workers() returns.
        ASSERT_EQ(set.size(), 4u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(set[i].second, WorkerPriority::below_normal);
            EXPECT_EQ(set[2 + i].second, WorkerPriority::normal);
        }
        // The raise may go through the workers in another order than the one they started in, but
        // must reach each of them once.
        EXPECT_TRUE((set[2].first == set[0].first && set[3].first == set[1].first) ||
                    (set[2].first == set[1].first && set[3].first == set[0].first));
    }
    scheduler.push(JobList::foreground, [] {});
    ASSERT_TRUE(scheduler.wait_until(all_done, soon()));
    scheduler.close();
    std::lock_guard hold(lock);
    EXPECT_GE(set.size(), 5u);  // the worker that took the job went below normal again
    EXPECT_EQ(set.back().second, WorkerPriority::below_normal);
}

TEST(SchedulerSettings, WorkerCountsFollowTheProcessorsUnlessChosenInRange) {
    // Pairs of processors and expected workers: two fewer than the processors, at least 1 and at
    // most 16. So 8 gives 6, 3 gives 1, and both 18 and 64 give 16.
    const std::pair<unsigned, unsigned> computed[] = {{1, 1},   {3, 1},   {4, 2},  {8, 6},
                                                      {18, 16}, {20, 16}, {64, 16}};
    for (const auto& [processors, workers] : computed)
        EXPECT_EQ(SchedulerSettings::worker_count(processors, std::nullopt), workers) << processors;
    EXPECT_EQ(SchedulerSettings::worker_count(8, 1), 1u);
    EXPECT_EQ(SchedulerSettings::worker_count(8, 16), 16u);
    // 0 and 17 lie just outside the accepted range of 1 to 16, so the choice is ignored and 8
    // processors give the computed 6 again.
    EXPECT_EQ(SchedulerSettings::worker_count(8, 0), 6u);
    EXPECT_EQ(SchedulerSettings::worker_count(8, 17), 6u);
    EXPECT_EQ(SchedulerSettings::preparation_count(2, std::nullopt), 1u);
    // Half of the 7 workers, rounded down.
    EXPECT_EQ(SchedulerSettings::preparation_count(7, std::nullopt), 3u);
    EXPECT_EQ(SchedulerSettings::preparation_count(7, 5), 5u);
}

}  // namespace
}  // namespace ks::gfx::vk
