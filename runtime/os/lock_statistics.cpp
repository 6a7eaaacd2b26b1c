/*
 * Measures what locking a guest mutex costs, split into finding the host record and taking the
 * lock. The counting handler stands in for the ordinary lock handlers, times each call and passes
 * the sample to one LockStatistics shared by all threads. Samples add up separately for the
 * presenting thread and the others. Only the presenting thread's count triggers a report, which
 * covers both groups and sets their totals back to zero.
 */
#include "os/lock_statistics.h"

#include "core/trace.h"
#include "os/handlers.h"
#include "os/objects.h"

namespace ks::os {

std::string LockStatistics::add(bool on_main_thread, const LockSample& sample) {
    Totals& totals = on_main_thread ? main_ : others_;
    totals.look_up += sample.look_up.count();
    totals.locking += sample.locking.count();
    if (sample.found_taken) {
        ++totals.found_taken;
        totals.waited += sample.locking.count();
    }
    // The count must be raised before the thread is tested, or calls of other threads would be
    // lost. Only the main thread gets past this line, so last_report_ needs no lock.
    if (++totals.calls != calls_per_report || !on_main_thread)
        return {};

    // The first report point only starts the clock.
    const auto since = std::exchange(last_report_, sample.end);
    const std::chrono::duration<double> period = sample.end - since.value_or(sample.end);
    // Both lines are built even at the first report point, where the period is zero and the text
    // is thrown away, because that also empties the totals.
    std::string report = take_line("main thread", main_, period.count());
    report += take_line("other threads", others_, period.count());
    return since ? report : "";
}

// The totals are emptied one by one while other threads go on adding, so a call may be split
// between two reports.
std::string LockStatistics::take_line(const char* who, Totals& totals, double seconds) {
    const std::int64_t calls = totals.calls.exchange(0);
    const std::int64_t taken = totals.found_taken.exchange(0);
    const double look_up = totals.look_up.exchange(0);
    const double locking = totals.locking.exchange(0);
    const double waited = totals.waited.exchange(0);
    if (calls == 0)
        return {};
    // For 200,000 calls in 2 s this is 120, which gives 1667 calls per 1/60 s; 24,000,000 ns in
    // all would be 0.200 ms per 1/60 s.
    const double frames = seconds * 60;
    return core::string_printf(
        "os_mutexstat: %s: %lld lock calls in %.1f s (%.0f per 1/60 s), table look-up %.0f ns per "
        "call, the lock itself %.0f ns per call (%.3f ms per 1/60 s both together), found taken "
        "%lld times (%.2f %%), waited %.3f ms per 1/60 s for those, %.1f us each | look-up "
        "without the table lock\n",
        who, calls, seconds, calls / frames, look_up / calls, locking / calls,
        (look_up + locking) / 1e6 / frames, taken, 100.0 * taken / calls, waited / 1e6 / frames,
        taken != 0 ? waited / 1e3 / taken : 0.0);
}

namespace {

void lock_mutex_counted(GuestAddress address) {
    static LockStatistics statistics;
    const auto start = platform::Clock::now();
    Mutex& mutex = os_object_find<Mutex>(address);
    const auto found = platform::Clock::now();
    // Trying first shows whether another thread held the mutex. A recursive lock by its owner
    // succeeds here and does not count as taken.
    const bool taken = !mutex.try_lock();
    if (taken)
        mutex.lock();
    const auto locked = platform::Clock::now();

    const std::string report = statistics.add(
        platform::current_thread_id() == hooks().nvn_present_thread_id(),
        {.look_up = found - start, .locking = locked - found, .found_taken = taken, .end = locked});
    if (!report.empty())
        core::console_write(report);
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::LockMutex", handler<lock_mutex_counted>},
    {"std::__1::mutex::lock", handler<lock_mutex_counted>},
};

}  // namespace

core::HandlerTable counted_lock_handlers() { return handlers; }

}  // namespace ks::os
