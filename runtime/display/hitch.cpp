/*
 * Keeps one Profiler behind an atomic pointer that stays null until hitch_start() finds a positive
 * KS_HITCH, so every call can be made at any time and falls through while it is off. A detached
 * thread adds one sample per millisecond to the current frame, naming where the main thread is.
 * hitch_frame_end() then closes that frame in the log and prints the line for a slow one. The
 * other calls keep the context and the notes up to date, and count only from the main or render
 * thread.
 */
#include "display/hitch.h"

#include <atomic>
#include <mutex>

#include "base/env.h"
#include "core/trace.h"
#include "display/hitch_log.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace ks::display {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t longest_note = 159;

struct Profiler {
    explicit Profiler(double threshold_ms) : log(threshold_ms) {}

    // The main thread goes on meanwhile, so the two fields of its context may not belong together.
    std::string main_thread_place() const {
        // The main thread's own context stands still during such a wait, so the render thread's
        // note tells more.
        if (waiting_for_render)
            return "waiting for the render thread" + in_brackets(render_note);
        const char* handler = __atomic_load_n(&context->host_name, __ATOMIC_RELAXED);
        const std::uint64_t function = __atomic_load_n(&context->fn, __ATOMIC_RELAXED);
        if (!handler)
            return fmt::format("f_{:x}", function);
        // With the handler "read", function 0x8200 and the note "a.bin" this gives "read from
        // f_8200 (a.bin)".
        return fmt::format("{} from f_{:x}{}", handler, function, in_brackets(main_note));
    }

    static std::string in_brackets(const std::string& note) {
        return note.empty() ? "" : " (" + note + ")";
    }

    std::timed_mutex mutex;  // guards all that follows
    HitchLog log;
    platform::ThreadId main_thread = 0, render_thread = 0;
    const Ctx* context = nullptr;
    bool waiting_for_render = false;
    std::string main_note, render_note;
};

// Set once and never freed: the sampling thread runs until the process ends.
std::atomic<Profiler*> running_profiler = nullptr;

// Runs the change under the lock, with the calling thread's id. The mutex is not recursive, so a
// change must not call back into this file's functions.
template <class Change>
void with_profiler(Change change) {
    if (Profiler* profiler = running_profiler) {
        const std::scoped_lock lock(profiler->mutex);
        change(*profiler, platform::current_thread_id());
    }
}

[[noreturn]] void sample_for_ever() {
    for (;;) {
        platform::sleep_for(1ms);
        with_profiler([](Profiler& profiler, platform::ThreadId) {
            // No sample is taken before hitch_set_main_context() has given a context to look at.
            if (profiler.context)
                profiler.log.add_sample(profiler.main_thread_place());
        });
    }
}

}  // namespace

void hitch_start() {
    const double threshold_ms = env::real("KS_HITCH").value_or(0);
    if (threshold_ms <= 0 || hitch_is_on())
        return;
    // Set before the thread starts, since the sampler finds the profiler through this pointer. If
    // the thread can't start, frames are still timed and counted, but without places.
    running_profiler = new Profiler(threshold_ms);
    if (auto sampler = platform::Thread::start({.name = "hitch profiler"}, sample_for_ever))
        sampler->detach();
    else
        core::console_write(fmt::format("hitch: no samples: {}\n", sampler.error()));
}

bool hitch_is_on() { return running_profiler != nullptr; }

void hitch_set_main_context(const Ctx* context) {
    with_profiler([context](Profiler& profiler, platform::ThreadId caller) {
        profiler.main_thread = caller;
        profiler.context = context;
    });
}

void hitch_set_thread_context(const Ctx* context) {
    with_profiler([context](Profiler& profiler, platform::ThreadId caller) {
        // Other threads may switch fibers too; their contexts must not replace the one that is
        // sampled.
        if (caller == profiler.main_thread)
            profiler.context = context;
    });
}

void hitch_register_render_thread() {
    with_profiler(
        [](Profiler& profiler, platform::ThreadId caller) { profiler.render_thread = caller; });
}

void hitch_note_waiting_render(bool waiting) {
    with_profiler([waiting](Profiler& profiler, platform::ThreadId caller) {
        if (caller == profiler.main_thread)
            profiler.waiting_for_render = waiting;
    });
}

void hitch_note_text(std::string_view text) {
    // Keeps the end of a long text, where a path has its file name: of 200 characters the first 41
    // go, and of 159 or fewer none.
    text.remove_prefix(text.size() - std::min(text.size(), longest_note));
    with_profiler([text](Profiler& profiler, platform::ThreadId caller) {
        if (caller == profiler.main_thread)
            profiler.main_note = text;
        else if (caller == profiler.render_thread)
            profiler.render_note = text;
    });
}

void hitch_frame_end(std::uint64_t frame, double ms, bool ran_compute) {
    with_profiler([&](Profiler& profiler, platform::ThreadId) {
        if (const auto line = profiler.log.end_frame(frame, ms, ran_compute))
            core::console_write(*line);
    });
}

std::string hitch_report() {
    // Doesn't go through with_profiler(), which would wait for the lock without limit. The report
    // is empty when the profiler is off and when the lock isn't had in time.
    Profiler* profiler = running_profiler;
    if (!profiler)
        return "";
    const std::unique_lock lock(profiler->mutex, 100ms);  // its holder may have crashed
    return lock ? profiler->log.report() : "";
}

}  // namespace ks::display
