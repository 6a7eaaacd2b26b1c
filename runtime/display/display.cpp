/*
 * Holds the process's one display object, which joins the window, its input, the pacer and the
 * refresh meter, and offers it to the rest of the runtime as free functions. The object is made on
 * first use and the window on the first request for it. Refresh rates flow from the window and the
 * meter into the pacer, which the presenting code asks when to present and tells of each finished
 * frame. Counters gathered on the way end up in the exit report.
 */
#include "display/display.h"

#include <atomic>
#include <mutex>

#include "base/env.h"
#include "core/trace.h"
#include "display/hitch.h"
#include "display/latency_trace.h"
#include "display/overlay/overlay.h"
#include "display/pacer.h"
#include "display/refresh_meter.h"
#include "options/gfx_options.h"
#include "platform/clock.h"
#include "platform/processors.h"

namespace ks::display {
namespace {

// Owns the window and the pacer for the life of the process.
class Display {
public:
    Display() { pacer.set_mode(options::gfx_options_get().pacer); }

    // Set this before the window opens: the handler is a plain member without a lock, and the
    // window's close callback reads it.
    void set_close_handler(std::function<void()> on_close) { on_close_ = std::move(on_close); }
    // Takes effect only if it comes before the window opens, as the flag is read once there.
    void use_vulkan(bool vulkan) { vulkan_ = vulkan; }

    Result<Window*> window() {
        // Opening is tried once. Threads that arrive meanwhile wait, and a failure is kept and
        // returned to each later caller instead of being retried.
        std::call_once(opened_, [this] { open_window(); });
        if (!window_)
            return Failure(window_.error());
        return window_->get();
    }

    void frame_done() {
        const std::optional<double> rate = pacer.frame_done();
        // Reads the published pointer and not window(), so that finishing a frame never opens a
        // window. The pacer counts the frame either way.
        if (Window* window = shown_; window && rate)
            window->set_title(fmt::format("{} - {:.0f} fps", title_, *rate));
    }

    WindowInput input;
    // Declared before the pacer, which is constructed from it; members are initialised in this
    // order.
    SystemTimer timer;
    Pacer pacer{timer, options::gfx_options_get().frame_rate};

    // What the exit report counts beside the pacer's own figures.
    std::atomic<std::uint64_t> submits = 0, acquires = 0, early_presents = 0;
    std::atomic<bool> closed = false;  // the user closed the window

private:
    void open_window() {
        const options::gfx_options& options = options::gfx_options_get();
        window_ =
            Window::open({
                             .title = title_,
                             .mode = options.window,
                             .size = {options.width, options.height},
                             .vulkan = vulkan_,
                             .on_close =
                                 [this] {
                                     // Stored before the handler runs, so code that the handler
                                     // sets off already sees the window as closed.
                                     closed.store(true, std::memory_order_release);
                                     if (on_close_)
                                         on_close_();
                                 },
                             .on_refresh_rate = [this](double hz) { pacer.note_refresh_rate(hz); },
                         },
                         input);
        if (!window_)
            return;
        // Published only once the window is open; until then frame_done() finds null and leaves
        // the title alone.
        shown_ = window_->get();
        measure_refresh((*window_)->sdl());
    }

    // Where the system has the wait; else the pace stays with the clock and the mode's rate.
    void measure_refresh(SDL_Window* window) {
        // The meter reports to the same pacer call as the window's own refresh callback.
        if (std::unique_ptr<WindowMonitors> monitors = window_monitors(window))
            meter_.emplace(
                std::move(monitors), [this](double hz) { pacer.note_refresh_rate(hz); }, timer);
    }

    const std::string title_ = env::non_empty("KS_TITLE").value_or("Kestrel");
    std::atomic<bool> vulkan_ = false;
    std::function<void()> on_close_;
    std::once_flag opened_;
    Result<std::unique_ptr<Window>> window_;
    std::atomic<Window*> shown_ = nullptr;
    std::optional<RefreshMeter> meter_;
};

std::string plan_report(const PlanStatistics& plans) {
    // Without planned presents the exit report gets no line about them.
    if (plans.planned == 0)
        return {};
    return fmt::format(
        "display: {} presents planned, {} of them held for their tick; {} of those shown, {} "
        "within 1 ms of the tick\n",
        plans.planned, plans.held, plans.held_shown, plans.within_1_ms);
}

Display& the_display() {
    // The pacer takes its mode and frame rate from the options when this first runs; later changes
    // have to come through the setters below.
    static Display* const display = new Display;  // its threads outlive every destructor
    return *display;
}

}  // namespace

void display_init(std::function<void()> on_close) {
    if (!platform::use_fine_timer_period())
        core::console_write("display: the system keeps its coarse timer period\n");
    // The close handler has to be in place before display_window() opens the window further down.
    // Without a desktop the hitch watch still starts, but no window is asked for.
    the_display().set_close_handler(std::move(on_close));
    hitch_start();
    if (!has_desktop())
        return;
    if (const Result<Window*> window = display_window(); !window)
        core::console_write(fmt::format("display: no window: {}\n", window.error()));
}

void display_use_vulkan(bool vulkan) { the_display().use_vulkan(vulkan); }

bool display_window_closed() { return the_display().closed.load(std::memory_order_acquire); }

// The first call opens the window, on the calling thread.
Result<Window*> display_window() { return the_display().window(); }

WindowInput& display_input() { return the_display().input; }

void display_use_performance_cores() {
    // Worked out once. KS_PCORES=0 gives an empty mask and switches the whole function off; when
    // it is unset, the platform's choice is used.
    static const platform::ProcessorMask cores =
        env::integer("KS_PCORES") == 0 ? 0 : platform::performance_processors();
    if (cores == 0)
        return;
    // Each call binds the thread that makes it, while the process-wide setting below is made once.
    platform::set_thread_processors(platform::current_thread_id(), cores);
    [[maybe_unused]] static const bool full_speed = platform::keep_process_at_full_speed();
}

void display_count_submit() { ++the_display().submits; }
void display_note_acquire() { ++the_display().acquires; }
void display_count_present_call() { ++the_display().early_presents; }

bool display_wait_for_tick() { return the_display().pacer.wait_for_tick(); }

void display_wait_unsynced_present() {
    static std::atomic_flag said;
    // The wait comes first in the condition, so it happens on each call; the flag limits just the
    // message, and is set the first time a present was really held.
    if (display_wait_for_tick() && !said.test_and_set()) {
        core::console_write(
            "display: a present without a wait on the window texture's sync: held at the next "
            "present instead\n");
    }
}

void display_frame_done() {
    the_display().frame_done();
    overlay_note_frame();
    l1_note_frame();
}

void display_set_window_mode(options::WindowMode mode) {
    // Opens the window if none is open yet; if that fails, the request is dropped.
    if (const Result<Window*> window = display_window())
        (*window)->set_mode(mode);
}

void display_set_frame_rate(int frame_rate) { the_display().pacer.set_frame_cap(frame_rate); }

void display_set_pacer_mode(options::PacerMode mode) {
    Pacer& pacer = the_display().pacer;
    pacer.set_mode(mode);
    // Asked after the mode is set, so the message tells what the new mode follows. A rate of 0
    // means that the clock sets the pace.
    const double hz = pacer.locked_refresh_hz();
    core::console_write(
        hz > 0 ? fmt::format("display: the display's {:.2f} Hz set the pace from now on\n", hz)
               : std::string("display: the clock sets the pace from now on\n"));
}

void display_plan_present(bool vulkan) {
    // Presents by other renderers are not planned, so they add nothing to the plan statistics.
    if (vulkan)
        the_display().pacer.plan_present();
}
bool display_next_present_plan() { return the_display().pacer.next_present_plan(); }
bool display_target_reached() { return the_display().pacer.target_reached(); }
void display_clear_target() { the_display().pacer.clear_target(); }
void display_timing_note_present(bool fight) { the_display().pacer.note_present(fight); }
void display_start_refresh_clock(std::function<void()> present_now) {
    the_display().pacer.start_refresh_clock(std::move(present_now));
}

void display_set_present_interval(int interval) {
    the_display().pacer.set_present_interval(interval);
}
int display_present_interval() { return the_display().pacer.present_interval(); }

bool display_early_present_begin() {
    // Decided and announced on the first call, then fixed for the run. Unset counts as on;
    // KS_L1_EARLY=0 turns it off.
    static const bool on = [] {
        const bool wanted = env::integer("KS_L1_EARLY").value_or(1) != 0;
        core::console_write(fmt::format("display: early present {}\n", wanted ? "ON" : "off"));
        return wanted;
    }();
    return on;
}

double display_refresh_hz() { return the_display().pacer.locked_refresh_hz(); }

std::string display_report() {
    const Display& display = the_display();
    const PacingStatistics pacing = display.pacer.statistics();
    std::string report = fmt::format("\ndisplay: {} frames presented\n", pacing.frames);
    // With no frames there is no pacing to describe, so the report ends after its first line.
    if (pacing.frames == 0)
        return report;
    return report +
           fmt::format(
               "display: tick {:.3f} ms by the {}; {} frames held for it, {} of them woken "
               "over 1 ms late; {} missed it\n"
               "display: {} submissions, {} acquires, {} early presents\n",
               pacing.period_ms, display_refresh_hz() > 0 ? "display" : "clock", pacing.held,
               pacing.woken_late, pacing.missed, display.submits.load(), display.acquires.load(),
               display.early_presents.load()) +
           plan_report(display.pacer.plan_statistics());
}

}  // namespace ks::display
