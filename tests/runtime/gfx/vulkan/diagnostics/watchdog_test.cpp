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
#include "core/game_library.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "platform/owned_mutex.h"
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
                            .guest_name =
                                [&](platform::ThreadId thread) {
                                    return thread == stalled.id()
                                               ? std::optional<std::string>("MainThread")
                                               : std::nullopt;
                                },
                            .more_lines = [](auto&) { return std::string("  workers: none\n"); }});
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
    // The game's thread goes by its guest name alone; a host thread by no name of the system's.
    EXPECT_THAT(text,
                HasSubstr("thread " + std::to_string(stalled.id()) + "  MainThread  priority"));
    EXPECT_THAT(text, HasSubstr("hold_in_a_known_place"));
    EXPECT_THAT(text, Not(HasSubstr("worker  priority")));
    EXPECT_THAT(text, HasSubstr("sample  1: | "));
    EXPECT_THAT(text,
                testing::ContainsRegex("thread " + std::to_string(deaf.id()) +
                                       "  host thread  priority " + std::to_string(own_priority) +
                                       "  cpu [0-9.]+ ms of 5\n      "
                                       "\\(not sampled: the thread blocks the signal that "
                                       "asks\\)\n"));
    EXPECT_THAT(text, HasSubstr("end of the report; also appended to " +
                                (folder / "game_freeze.txt").native()));
    std::filesystem::remove_all(folder);
}

// A lock held forever is named with its owner, read without taking it; the counts of the
// present and the fight's nearness are in the report's head.
TEST(StallReporter, NamesTheOwnerOfALockHeldForever) {
    platform::OwnedMutex held, idle;
    {
        const std::scoped_lock once(idle);  // taken and given back: free, but counted
    }
    std::atomic<bool> taken = false, released = false;
    platform::Thread owner = *platform::Thread::start({.name = "lock owner"}, [&] {
        const std::scoped_lock hold(held);
        taken = true;
        hold_in_a_known_place(released);
    });
    while (!taken)
        std::this_thread::sleep_for(1ms);
    PresentProgress progress;
    progress.fight_near = true;
    StallReporter reporter({.cpu_window = 1ms, .game_samples = 0},
                           {.progress = &progress,
                            .not_presented = [] { return std::uint64_t{4}; },
                            .remade = [] { return std::uint64_t{2}; },
                            .locks = {{"held (the table)", [&] { return &held; }},
                                      {"idle", [&] { return &idle; }},
                                      {"absent", [] { return nullptr; }}}});
    const std::string text = reporter.write(1.5, 0);
    const platform::ThreadId owner_id = owner.id();
    released = true;
    owner.join();
    EXPECT_THAT(text,
                HasSubstr("  lock held (the table): OWNED by thread " + std::to_string(owner_id) +
                          " (host thread), recursion 1, lock count 1\n"));
    EXPECT_THAT(text, HasSubstr("  lock idle: free\n"));
    EXPECT_THAT(text, Not(HasSubstr("absent")));
    EXPECT_THAT(text, HasSubstr("frames not presented 4, failed Vulkan calls "));
    EXPECT_THAT(text, HasSubstr(", swapchain made again 2 times; window not minimised"));
    EXPECT_THAT(text, HasSubstr("the last frame was not a fight frame; fight near: yes\n"));
    EXPECT_EQ(held.owner(), 0u);
    EXPECT_EQ(idle.times_taken(), 1u);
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
                           {.progress = &progress,
                            .pictures_shown = [&] { return frames.load(); },
                            .workers = [] { return WorkerState{.threads = 2, .draw_holds = 5}; }});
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
    EXPECT_THAT(stalls, testing::ContainsRegex(
                            " \\| workers: foreground 0 queued / 0 done, background 0 / 0, "
                            "preparation 0 / 0 \\(state 0\\) \\| barrier holds so far 0, holds "
                            "at a draw so far 5 \\| [0-9]+ page faults and [0-9]+ ms of CPU "
                            "\\(all threads\\) in the gap\n"));
    EXPECT_THAT(stalls, HasSubstr("render thread " + std::to_string(render.id()) + ":"));
    EXPECT_THAT(stalls, HasSubstr("hold_in_a_known_place"));
    std::filesystem::remove_all(folder);
}

// While the game is held (the settings panel, the loading screen) its last frame is shown again:
// no frame of the game for seconds, but the window is alive, and that is no stall.
TEST(Watchdog, AFrameShownAgainWhileTheGameIsHeldIsNoStall) {
    const auto folder = fresh_folder("ks_watchdog_held_");
    std::atomic<std::uint64_t> pictures = 1;
    StallReporter reporter(quick_settings(folder),
                           {.frames_shown = [] { return std::uint64_t{5}; },
                            .pictures_shown = [&] { return pictures.load(); }});
    SteppedClock clock;
    std::promise<void> done;
    clock.during_wait = [&](int wait) {
        if (wait % 4 == 0)
            ++pictures;  // every 200 ms
        if (wait == 100)
            done.set_value();
    };
    {
        Watchdog watchdog({.seconds = 1}, reporter, clock);
        ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
        EXPECT_EQ(watchdog.counters().short_reports, 0u);
        EXPECT_EQ(watchdog.counters().stalls, 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "game_freeze.txt"));
    std::filesystem::remove_all(folder);
}

// A minimised window takes the last frame as new: the attempts to present while it was minimised
// are not those of the stall that follows, which is reported at the start threshold.
TEST(Watchdog, AMinimisedWindowStartsTheGapAgain) {
    const auto folder = fresh_folder("ks_watchdog_minimised_");
    std::atomic<std::uint64_t> attempts = 0;
    std::atomic<bool> minimised = true;
    StallReporter reporter(quick_settings(folder),
                           {.frames_shown = [] { return std::uint64_t{1}; },
                            .pictures_shown = [] { return std::uint64_t{1}; },
                            .present_attempts = [&] { return attempts.load(); },
                            .minimised = [&] { return minimised.load(); }});
    SteppedClock clock;
    std::promise<void> done;
    clock.during_wait = [&](int wait) {
        // Minimised for a second, the game trying to present for the first half of it; then shown
        // with nothing new.
        if (wait <= 10)
            ++attempts;
        if (wait == 21)
            minimised = false;
        if (wait == 50)
            done.set_value();
    };
    {
        Watchdog watchdog({.seconds = 1}, reporter, clock);
        ASSERT_TRUE(watchdog.started());
        ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
        EXPECT_EQ(watchdog.counters().short_reports, 1u);
    }
    EXPECT_THAT(text_of(folder / "game_freeze.txt"),
                HasSubstr("present attempts since the last one that did: 0 (none: "));
    std::filesystem::remove_all(folder);
}

// The shutdown waits for the watchdog at most its limit: one caught in a look that does not end is
// left running (and stopped here once it is let go).
TEST(Watchdog, ItsStopLeavesAThreadThatDoesNotEndRunning) {
    const auto folder = fresh_folder("ks_watchdog_stop_");
    StallReporter reporter(quick_settings(folder), {.pictures_shown = [] { return 1; }});
    SteppedClock clock;
    std::atomic<bool> released = false;
    std::promise<void> caught;
    clock.during_wait = [&](int wait) {
        if (wait != 2)
            return;
        caught.set_value();
        while (!released)
            std::this_thread::sleep_for(1ms);
    };
    Watchdog watchdog({.seconds = 1}, reporter, clock);
    caught.get_future().wait();
    EXPECT_FALSE(watchdog.stop_within(50ms));
    released = true;
    EXPECT_TRUE(watchdog.stop_within(20s));
    std::filesystem::remove_all(folder);
}

// A shader worker is named by its index, the preparation thread as such, a thread of the game by
// the name the game gave it and any other thread as a host thread, whatever the system calls each.
TEST(StallReporter, NamesWorkersThePreparationAndTheGamesThreads) {
    const auto folder = fresh_folder("ks_stall_worker_");
    StalledThread worker, preparation, guest, other;
    StallReporter reporter(
        quick_settings(folder),
        {.shader_worker =
             [&](platform::ThreadId thread) {
                 return thread == worker.id() ? std::optional<unsigned>(2) : std::nullopt;
             },
         .guest_name =
             [&](platform::ThreadId thread) {
                 return thread == guest.id() ? std::optional<std::string>("AudioRenderer")
                                             : std::nullopt;
             },
         .preparation_thread = [&] { return preparation.id(); }});
    reporter.write(2.0, 0);
    const std::string text = text_of(folder / "game_freeze.txt");
    for (const auto& [thread, label] :
         {std::pair(worker.id(), "shader worker 2 (host)"),
          std::pair(preparation.id(), "preparation (host)"), std::pair(guest.id(), "AudioRenderer"),
          std::pair(other.id(), "host thread")})
        EXPECT_THAT(text,
                    HasSubstr("thread " + std::to_string(thread) + "  " + label + "  priority"));
    EXPECT_THAT(text, Not(HasSubstr("stalled worker")));
    std::filesystem::remove_all(folder);
}

// The locks come before the renderer's own waits; a frame in a lifted function of the game is
// named by the function's guest address and the offset into its host code.
TEST(StallReporter, ListsLocksBeforeWaitsAndNamesTheGamesFunctions) {
    const auto folder = fresh_folder("ks_stall_order_");
    // The function the stalled thread waits in stands for a lifted one.
    const FnEntry lifted[] = {
        {0x7100004000, reinterpret_cast<void (*)(Ctx*)>(
                           reinterpret_cast<std::uintptr_t>(&hold_in_a_known_place))}};
    core::bind_game_library({.fn_table = lifted});
    StalledThread stalled;
    platform::OwnedMutex idle;
    StallReporter reporter(quick_settings(folder),
                           {.locks = {{"idle", [&] { return &idle; }}},
                            .guest_name =
                                [&](platform::ThreadId thread) {
                                    return thread == stalled.id()
                                               ? std::optional<std::string>("MainThread")
                                               : std::nullopt;
                                },
                            .more_lines =
                                [&](const StallSources::ThreadLabel& label) {
                                    return "  wait of ours: thread (" + label(stalled.id()) + ")\n";
                                }});
    const std::string text = reporter.write(2.0, 0);
    core::bind_game_library({});
    // The waits name their threads as the report does: this one by the game's name for it.
    EXPECT_LT(text.find("  lock idle: free\n"), text.find("  wait of ours: thread (MainThread)\n"));
    EXPECT_THAT(text, testing::ContainsRegex("\\[guest f_7100004000 \\(host \\+0x[0-9a-f]+\\)\\]"));
    std::filesystem::remove_all(folder);
}

// Each place of the render thread in its present, as the freeze report and a stall line say it.
TEST(StallReporter, NamesEachPlaceInThePresentInBothReports) {
    const struct {
        PresentStage stage;
        const char* freeze;
        const char* stall_line;
    } rows[] = {
        {PresentStage::outside, "not in a present",
         "not in a present (drawing, or waiting for the game)"},
        {PresentStage::frame_start, "the loading barrier (waits for the workers, at most 20 s)",
         "in the loading barrier (waits for the workers)"},
        {PresentStage::acquire, "vkAcquireNextImageKHR", "in vkAcquireNextImageKHR"},
        {PresentStage::compose, "blit and submit", "in blit and submit"},
        {PresentStage::present, "vkQueuePresentKHR", "in vkQueuePresentKHR"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(present_place(row.stage), row.freeze);
        EXPECT_STREQ(stall_line_place(row.stage), row.stall_line);
    }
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
