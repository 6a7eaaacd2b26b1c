#include <gmock/gmock.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "base/files.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using Time = TimerClock::Time;

// Waits in a function of its own until released, so that its stack names it. It sleeps in short
// steps: a thread asleep takes the sampling signal under every build, the sanitizers' too.
[[gnu::noinline]] void hold_in_a_known_place(const std::atomic<bool>& released) {
    while (!released.load())
        std::this_thread::sleep_for(1ms);
    asm volatile("");  // keeps the call from becoming a jump
}

class StalledThread {
public:
    // A deaf thread blocks every signal, as a driver's threads do.
    explicit StalledThread(bool deaf = false) {
        thread_ = *platform::Thread::start({.name = deaf ? "deaf worker" : "stalled worker"},
                                           [this, deaf] {
                                               if (deaf) {
                                                   sigset_t all;
                                                   sigfillset(&all);
                                                   pthread_sigmask(SIG_BLOCK, &all, nullptr);
                                               }
                                               hold_in_a_known_place(released_);
                                           });
        std::this_thread::sleep_for(20ms);  // into its wait
    }
    ~StalledThread() {
        released_ = true;
        thread_.join();
    }
    platform::ThreadId id() const { return thread_.id(); }

private:
    std::atomic<bool> released_ = false;
    platform::Thread thread_;
};

std::filesystem::path fresh_folder(const char* name) {
    const auto folder =
        std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

std::string text_of(const std::filesystem::path& path) {
    const Result<std::string> text = read_text(path);
    return text ? *text : std::string();
}

StallReportSettings quick_settings(const std::filesystem::path& folder) {
    return {.freeze_file = folder / "game_freeze.txt",
            .stalls_file = folder / "game_stalls.txt",
            .cpu_window = 5ms,
            .game_samples = 2,
            .sample_gap = 1ms};
}

TEST(StallReporter, NamesTheStalledThreadAndItsStackInTheFreezeFile) {
    const auto folder = fresh_folder("ks_stall_report_");
    const int own_priority = getpriority(PRIO_PROCESS, 0);  // the threads inherit it
    StalledThread stalled;
    StalledThread deaf(true);
    PresentProgress progress;
    progress.game_thread = stalled.id();
    progress.stage = PresentStage::acquire;
    progress.game_frame = 77;
    StallReporter reporter(quick_settings(folder),
                           {.progress = &progress,
                            .frames_shown = [] { return std::uint64_t{41}; },
                            .more_lines = [] { return std::string("  workers: none\n"); }});
    reporter.write(2.5, 3);
    reporter.write(4.0, 0);  // a second report is appended, not written over the first

    const std::string text = text_of(folder / "game_freeze.txt");
    EXPECT_THAT(text, HasSubstr("nvn_vk_watchdog: ======== NO FRAME PRESENTED FOR 2.5 s ========"));
    EXPECT_THAT(text, HasSubstr("NO FRAME PRESENTED FOR 4.0 s"));
    EXPECT_THAT(text, HasSubstr("game frame 77"));
    EXPECT_THAT(text, HasSubstr("41 frames reached the window so far; present attempts since the "
                                "last one that did: 3 (the game still presents"));
    EXPECT_THAT(text, HasSubstr("place in its present: vkAcquireNextImageKHR"));
    EXPECT_THAT(text, HasSubstr("  workers: none\n"));
    EXPECT_THAT(text, HasSubstr("thread " + std::to_string(stalled.id()) +
                                "  game (queues the presents): stalled worker"));
    EXPECT_THAT(text, HasSubstr("hold_in_a_known_place"));
    EXPECT_THAT(text, HasSubstr("sample  1: | "));
    EXPECT_THAT(text,
                testing::ContainsRegex("  deaf worker  priority " + std::to_string(own_priority) +
                                       "  cpu [0-9.]+ ms of 5\n      "
                                       "\\(not sampled: the thread blocks the signal that "
                                       "asks\\)\n"));
    EXPECT_THAT(text, HasSubstr("end of the report; also appended to " +
                                (folder / "game_freeze.txt").native()));
    std::filesystem::remove_all(folder);
}

// Time stands still until the watchdog waits; each wait then ends at its deadline.
class SteppedClock final : public TimerClock {
public:
    Time now() const override { return now_; }
    void wait_until(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                    Time deadline) override {
        lock.unlock();
        ++waits;
        if (during_wait)
            during_wait(waits);
        lock.lock();
        if (now_.load() < deadline)
            now_ = deadline;
    }

    std::atomic<Time> now_ = Time(100s);
    int waits = 0;  // the watchdog thread's only
    std::function<void(int)> during_wait;
};

TEST(Watchdog, ReportsAStallOnceThenItsEndAndOneStallLine) {
    const auto folder = fresh_folder("ks_watchdog_");
    StalledThread render;
    PresentProgress progress;
    progress.present_thread = render.id();
    std::atomic<std::uint64_t> frames = 1;
    StallReporter reporter(quick_settings(folder),
                           {.progress = &progress, .frames_shown = [&] { return frames.load(); }});
    SteppedClock clock;
    std::promise<void> done;
    clock.during_wait = [&](int wait) {
        // Looks 50 ms apart: frames stop after the first look and come again 3 s later.
        if (wait > 61)
            ++frames;
        if (wait == 80)
            done.set_value();
    };
    {
        Watchdog watchdog({.seconds = 1}, reporter, clock);
        ASSERT_TRUE(watchdog.started());
        ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
        const WatchdogCounters counters = watchdog.counters();
        EXPECT_EQ(counters.short_reports, 1u);  // at 1 s; the next would be at 5 s
        EXPECT_EQ(counters.long_reports, 0u);
        EXPECT_EQ(counters.stalls, 1u);
        EXPECT_EQ(counters.stall_lines, 1u);
        EXPECT_NEAR(counters.longest_stall_ms, 3000, 60);
    }
    EXPECT_THAT(text_of(folder / "game_freeze.txt"), HasSubstr("NO FRAME PRESENTED FOR 1.0 s"));
    const std::string stalls = text_of(folder / "game_stalls.txt");
    EXPECT_THAT(stalls, HasSubstr("ms without a frame"));
    EXPECT_THAT(stalls, HasSubstr("render thread " + std::to_string(render.id()) + ":"));
    EXPECT_THAT(stalls, HasSubstr("hold_in_a_known_place"));
    std::filesystem::remove_all(folder);
}

TEST(WatchdogSettings, OffAtZeroRaisedToOneSecondAndOffWhilePreparing) {
    const struct {
        const char* value;
        bool preparing;
        double seconds;
    } cases[] = {{"0", false, 0}, {"-2", false, 0}, {"0.5", false, 1},
                 {"7", false, 7}, {"7", true, 0},   {nullptr, false, 1}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("KS_VK_WATCHDOG", c.value, 1);
        else
            unsetenv("KS_VK_WATCHDOG");
        EXPECT_EQ(WatchdogSettings::from_environment(c.preparing).seconds, c.seconds)
            << (c.value ? c.value : "unset");
    }
    unsetenv("KS_VK_WATCHDOG");
}

TEST(WatchdogSettings, TheStartLineSaysOffOrTheSecondsItWaits) {
    EXPECT_EQ(WatchdogSettings{.seconds = 0}.start_line(),
              "nvn_vk_watchdog: off (KS_VK_WATCHDOG=0)\n");
    const std::string on = WatchdogSettings{.seconds = 7}.start_line();
    EXPECT_THAT(on, StartsWith("nvn_vk_watchdog: on: a report of every thread (locks, waits, call "
                               "stacks) is written to the log and to <exe>_freeze.txt"));
    EXPECT_THAT(on, EndsWith("when no frame reaches the window for 7 s (KS_VK_WATCHDOG=<seconds>, "
                             "0 = off)\n"));
}

}  // namespace
}  // namespace ks::gfx::vk
