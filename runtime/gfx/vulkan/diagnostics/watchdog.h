// The stall watchdog (KS_VK_WATCHDOG): a thread of its own that notices when no frame has reached
// the window for a while and writes a report of every thread of the process (where the present
// is, each thread's processor use and call stack) to the console and to the freeze file beside
// the program. Gaps of more than 250 ms end up as one line each in the stalls file.
//
// The present publishes where it is in `PresentProgress`; the watchdog only reads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/diagnostics/delayed_stall_report.h"
#include "gfx/vulkan/diagnostics/timer_clock.h"
#include "platform/owned_mutex.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

// Where the present job is, for the threads that watch it.
// Where the render thread is in its present: the frame's start (the loading-screen hold), the
// acquire, the picture's blits and submission, the present itself.
enum class PresentStage : int {
    outside = 0,
    frame_start = 1,
    acquire = 2,
    compose = 3,
    present = 4
};

// The place as the freeze report names it, and as a line of the stalls file does.
const char* present_place(PresentStage stage);
const char* stall_line_place(PresentStage stage);

// Written by the render thread as single words; read by any thread without a lock.
struct PresentProgress {
    std::atomic<PresentStage> stage = PresentStage::outside;
    std::atomic<platform::ThreadId> present_thread = 0;  // the render thread, once it presented
    std::atomic<platform::ThreadId> game_thread = 0;     // the thread that queues the presents
    std::atomic<std::int64_t> game_frame = 0;
    std::atomic<std::uint64_t> presents = 0;  // of the game, shown or not
    std::atomic<bool> fight = false;          // the last frame ran compute work
    std::atomic<bool> fight_near = false;     // or one fewer than 600 frames before it did
};

// A lock the report names with its owner, read without taking it.
struct WatchedLock {
    const char* name;
    std::function<const platform::OwnedMutex*()> mutex;  // null: none in this run
};

// The shader workers' lists, the preparation and the holds, as the report shows them.
struct WorkerState {
    int threads = 0;
    std::uint64_t foreground_queued = 0, foreground_done = 0;
    std::uint64_t background_queued = 0, background_done = 0;
    std::uint64_t preparation_queued = 0, preparation_done = 0, preparation_running = 0;
    int preparation_state = 0;  // 0 not started, 1 running, 2 finished, 3 none, 5 the store
    bool marked_start = false;  // the preparation started from an earlier run's marker
    std::uint64_t containers_read = 0, containers = 0;
    std::uint64_t barrier_holds = 0, barrier_time_outs = 0;
    std::uint64_t draw_holds = 0;  // draws that waited for a stage or pipeline
};

// The report's line of them, and a stall line's part of them.
std::string worker_line(const WorkerState& workers);
std::string worker_stall_part(const WorkerState& workers);

// What the report reads of the renderer. Every member may be empty.
struct StallSources {
    const PresentProgress* progress = nullptr;
    std::function<std::uint64_t()> frames_shown;  // frames of the game that reached it
    // Every picture that reached the window, frames shown again included: what the watchdog
    // watches, so that a frame shown again while the game is held (the loading screen, the
    // settings panel) is no stall.
    std::function<std::uint64_t()> pictures_shown;
    std::function<std::uint64_t()> present_attempts;  // presents of the game
    std::function<std::uint64_t()> not_presented;     // pictures that could not be shown
    std::function<std::uint64_t()> remade;            // swapchains made again
    std::function<bool()> minimised;
    std::vector<WatchedLock> locks;
    std::function<std::optional<WorkerState>()> workers;
    // The shader worker a thread is, if it is one; any thread, without waiting.
    std::function<std::optional<unsigned>(platform::ThreadId)> shader_worker;
    // The game's name of one of its threads, from the host's list of them; none for a host thread.
    std::function<std::optional<std::string>(platform::ThreadId)> guest_name;
    // The thread of the shader preparation while it runs, else 0.
    std::function<platform::ThreadId()> preparation_thread;
    // Further lines (the renderer's own waits), each ending in a line feed; they name threads
    // as the report does.
    using ThreadLabel = std::function<std::string(platform::ThreadId)>;
    std::function<std::string(const ThreadLabel&)> more_lines;
};

struct StallReportSettings {
    std::filesystem::path freeze_file;  // empty: the console only
    std::filesystem::path stalls_file;
    std::chrono::milliseconds cpu_window{300};  // between the two looks at every thread's time
    int game_samples = 12;                      // of the thread that queues the presents
    std::chrono::milliseconds sample_gap{50};

    // Beside the program, named after it: "<program>_freeze.txt" and "<program>_stalls.txt".
    static StallReportSettings beside_program();
};

// Writes the report; any thread. A thread that cannot be sampled shortens it.
class StallReporter {
public:
    StallReporter(StallReportSettings settings, StallSources sources);

    // The text written, also to the console and appended to the freeze file.
    std::string write(double seconds_without_a_frame, std::int64_t present_attempts);

    // The watchdog's `StallReport`.
    StallReport as_report() {
        return [this](double seconds, std::int64_t attempts) { write(seconds, attempts); };
    }

    const StallReportSettings& settings() const { return settings_; }
    const StallSources& sources() const { return sources_; }

private:
    std::string thread_label(platform::ThreadId thread) const;
    std::string lock_lines() const;

    const StallReportSettings settings_;
    const StallSources sources_;
    std::mutex one_at_a_time_;
};

struct WatchdogSettings {
    double seconds = 1;       // KS_VK_WATCHDOG: without a frame before a report; 0 or less: off
    bool stall_lines = true;  // KS_VK_STALLLOG
    std::chrono::milliseconds look_every{50};

    bool on() const { return seconds > 0; }
    // Raised to 1 s where it is lower; off in the shader preparation mode.
    static WatchdogSettings from_environment(bool preparing_shaders = false);
    // The start's line: whether the watchdog runs, and after how long without a frame.
    std::string start_line() const;
};

// The process's page faults and processor time, all threads together.
struct ProcessCounters {
    std::uint64_t page_faults = 0;
    double cpu_ms = 0;
};
ProcessCounters process_counters();

struct WatchdogCounters {
    std::uint64_t long_reports = 0;   // of gaps of 4 s or more; 6 at most are written
    std::uint64_t short_reports = 0;  // 6 at most
    std::uint64_t stalls = 0;         // gaps over 250 ms with captured stacks
    std::uint64_t stall_lines = 0;    // 300 at most
    double longest_stall_ms = 0;
};

class Watchdog {
public:
    static constexpr int reports_of_a_kind = 6;
    static constexpr std::uint64_t most_stall_lines = 300;
    static constexpr std::uintmax_t longest_stalls_file = 2 << 20;

    // Starts the thread only when the settings are on.
    Watchdog(WatchdogSettings settings, StallReporter& reporter,
             TimerClock& clock = system_timer_clock());
    ~Watchdog();

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool started() const { return thread_.id() != 0; }
    WatchdogCounters counters() const;

    // Asks the thread to stop and waits at most `limit` (the shutdown's 3 s). True when it ended
    // (or never ran); false leaves it running, and this object and what its reporter reads must
    // then stay to the process's end.
    bool stop_within(std::chrono::nanoseconds limit);

private:
    void run();
    void look(TimerClock::Time now);
    void capture_stacks();
    void write_stall_line(double gap_ms);

    const WatchdogSettings settings_;
    StallReporter& reporter_;
    TimerClock& clock_;

    // The watchdog thread's own.
    std::uint64_t last_shown_ = 0;
    TimerClock::Time last_frame_{};
    bool seen_a_frame_ = false;
    std::uint64_t attempts_at_frame_ = 0;
    ProcessCounters process_at_frame_{};
    double threshold_ = 0;
    double reported_at_ = 0;  // the gap at the report of this stall; 0 none
    bool captured_ = false;
    bool take_as_new_ = false;  // the next look takes the last frame as new
    PresentStage place_at_capture_ = PresentStage::outside;
    std::string stacks_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    WatchdogCounters counters_;
    platform::Thread thread_;
};

}  // namespace ks::gfx::vk
