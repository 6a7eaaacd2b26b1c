/*
 * Decides once, at the first present, whether the game is held for the shader preparation, and if
 * so blocks that call in a loop until the work is over or the hold is stopped. Each pass turns one
 * view of the counters into splash figures, hands them to the splash, shows the window again and
 * sleeps. Window, splash, clock and sleep are reached through hooks, while the functions for mode,
 * figures, bar and title keep no state.
 */
#include "gfx/vulkan/present/preparation_screen.h"

#include <algorithm>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
constexpr auto step = 100ms;
constexpr auto line_every = 10s;
constexpr std::uint64_t jobs_per_unread_container = 90;
constexpr std::size_t longest_title = 95;

}  // namespace

// A chosen value wins even when it is empty or unknown: "Background" with a capital gives normal
// although the option says off.
PrepareMode prepare_mode(const std::optional<std::string>& chosen, options::ShaderPrepare option) {
    if (chosen)
        return *chosen == "background" ? PrepareMode::background
               : *chosen == "off"      ? PrepareMode::off
                                       : PrepareMode::normal;
    switch (option) {
    case options::ShaderPrepare::background: return PrepareMode::background;
    case options::ShaderPrepare::off: return PrepareMode::off;
    case options::ShaderPrepare::first: break;
    }
    return PrepareMode::normal;
}

SplashFigures splash_figures(const PreparationView& view, double elapsed) {
    SplashFigures figures;
    // The counters are read one by one, so scanned may be ahead of known; the unsigned difference
    // would then wrap to a huge count.
    const std::uint64_t unread = view.containers_known > view.containers_scanned
                                     ? view.containers_known - view.containers_scanned
                                     : 0;
    figures.done = view.jobs_done;
    figures.estimated = view.jobs_known + jobs_per_unread_container * unread;
    // With 8 of 10 containers scanned, 300 jobs known and 120 done, the estimate is 300 + 90 * 2 =
    // 480 and f = 0.1 + 0.9 * 120 / 480 = 0.325, shown as 32 %. Containers known but no job yet
    // leaves f at 0.1, which also keeps the first tenth from being lost.
    double f = 0.1;
    if (view.state == 5 || view.containers_known == 0)
        f = std::clamp(view.percent, 0, 100) * 0.1 / 100;
    else if (view.jobs_known != 0)
        f = 0.1 +
            0.9 * static_cast<double>(view.jobs_done) / static_cast<double>(figures.estimated);
    // Keeps the splash at 99 % at most, since it is drawn only while the preparation is not over.
    f = std::min(f, 0.999);
    figures.fraction = static_cast<float>(f);
    figures.percent = static_cast<int>(100 * f);
    // The time left assumes the pace so far: 60 s at f = 0.325 gives 60 * 0.675 / 0.325, so 124 s.
    // Before that it stays -1; the lower bound on f also keeps the division from zero.
    if (elapsed > 3 && f > 0.03)
        figures.seconds_left = static_cast<int>(elapsed * (1 - f) / f);
    return figures;
}

// Unlike the splash, each phase has the whole bar: 40 percent in state 5 fills 0.4 of it, and the
// stage jobs then start from their own ratio. The bar comes back at exactly 600 frames after a
// fight.
std::optional<float> background_bar(const PreparationView& view, bool fight,
                                    std::optional<std::int64_t> frames_since_fight) {
    constexpr std::int64_t calm_frames = 600;
    if ((view.state != 1 && view.state != 5) || fight ||
        (frames_since_fight && *frames_since_fight < calm_frames))
        return std::nullopt;
    if (view.state == 5)
        return std::clamp(view.percent, 0, 100) / 100.0f;
    if (view.containers_known == 0)
        return 0.0f;
    const std::uint64_t unread = view.containers_known > view.containers_scanned
                                     ? view.containers_known - view.containers_scanned
                                     : 0;
    const std::uint64_t estimated = view.jobs_known + jobs_per_unread_container * unread;
    // All containers read without a job found makes the estimate 0; the floor of 1 turns that into
    // an empty bar instead of 0 / 0.
    return static_cast<float>(static_cast<double>(view.jobs_done) /
                              static_cast<double>(std::max<std::uint64_t>(estimated, 1)));
}

// The first reason that holds is the one logged. The views point at string literals, so they stay
// valid after the call.
std::optional<std::string_view> screen_not_shown(const ScreenFacts& facts) {
    if (facts.mode == PrepareMode::background)
        return "shader_prepare = background";
    if (facts.mode == PrepareMode::off)
        return "shader_prepare = off";
    if (!facts.store)
        return "the preparation is off";
    if (facts.marker_found)
        return "the marker of an earlier run is there: everything was prepared for this GPU, "
               "driver and version; straight to the game";
    // The line has no words of its own for a present without a frame to show again.
    if (facts.test_limit || !facts.live_picture)
        return "test limit";
    return std::nullopt;
}

std::string splash_title(std::string_view gpu, std::string_view driver) {
    std::string title = "Vulkan  \u00b7  ";
    title += gpu;
    title += "  \u00b7  ";
    title += driver;
    if (title.size() > longest_title) {
        // title[end] is the first byte cut off. If it continues a UTF-8 character (10xxxxxx), the
        // cut moves back to that character's lead byte: a character on bytes 94 and 95 is dropped
        // whole, leaving 94 bytes.
        std::size_t end = longest_title;
        while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
            --end;  // not inside a character
        title.resize(end);
    }
    return title;
}

bool PreparationScreen::at_present(std::int64_t frame) {
    if (decided_)
        return false;
    // Set before the outcome is known, so a screen refused or stopped at the first present is not
    // tried again in this run.
    decided_ = true;
    if (const auto why = screen_not_shown(facts_)) {
        if (frame <= 2)
            core::buffered_printf("nvn_vk_prep: first-run screen not shown: %s\n",
                                  std::string(*why).c_str());
        return false;
    }
    if (hooks_.view().over())
        return false;
    return hold(frame);
}

bool PreparationScreen::hold(std::int64_t frame) {
    core::buffered_printf(
        "nvn_vk_prep: FIRST-RUN PREPARATION: no marker %s for this GPU, driver and version (first "
        "start here, a new driver, or new game data): the game is held at its first frame (%lld) "
        "until every shader is prepared; %d workers at normal priority\n",
        marker_name_.c_str(), static_cast<long long>(frame), static_cast<int>(workers_));
    // Flushed now, because the thread may stay in the loop below for a long time.
    core::stdout_buffer_flush();
    up_ = true;
    counters_.held = true;
    const auto start = hooks_.now();
    auto last_line = start;
    PreparationView view = hooks_.view();
    while (!view.over()) {
        if (hooks_.stopped()) {
            counters_.stopped = true;
            break;
        }
        hooks_.preparation_first(true);
        const auto now = hooks_.now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const SplashFigures figures = splash_figures(view, elapsed);
        // The figures are set before the window is shown, so that the splash drawn has the same
        // progress as the bar.
        hooks_.splash_set(figures, view.state == 5);
        hooks_.show(figures.fraction);
        ++counters_.shown;
        if (now - last_line >= line_every) {
            last_line = now;
            core::buffered_printf(
                "nvn_vk_prep: first-run screen: %d %%, %lld of about %lld stages, %.0f s so far, "
                "about %d s left\n",
                figures.percent, static_cast<long long>(view.jobs_done),
                static_cast<long long>(figures.estimated), elapsed, figures.seconds_left);
            core::stdout_buffer_flush();
        }
        hooks_.sleep(step);
        view = hooks_.view();
    }
    // Both ways out of the loop come through here, so the workers lose their priority for the
    // preparation and the splash goes after a stop too.
    hooks_.preparation_first(false);
    up_ = false;
    hooks_.splash_clear();
    counters_.seconds = std::chrono::duration<double>(hooks_.now() - start).count();
    if (counters_.stopped) {
        core::buffered_printf(
            "nvn_vk_prep: FIRST-RUN PREPARATION STOPPED after %.1f s (the window was closed): the "
            "pipeline cache is saved on the exit path, no marker: the next start goes on from the "
            "stage records and the cache\n",
            counters_.seconds);
    } else {
        core::buffered_printf(
            "nvn_vk_prep: FIRST-RUN PREPARATION FINISHED in %.1f s on %d workers (state %d): %lld "
            "stage jobs; the pipeline cache and the marker are written now; pipelines of pairs "
            "never drawn on this PC are NOT made here (linked at their first loading screen)\n",
            counters_.seconds, static_cast<int>(workers_), view.state,
            static_cast<long long>(view.jobs_done));
    }
    core::stdout_buffer_flush();
    // False after a stop, so that the caller does not write the marker for unfinished work.
    return !counters_.stopped;
}

}  // namespace ks::gfx::vk
