// The first-run preparation screen: at the first present of a start that finds no marker of an
// earlier preparation on this GPU and driver, the game is held at its first frame until every
// shader of the store is prepared. The window stays alive meanwhile: it is shown black with the
// preparation splash (title, a bar, stages done, seconds left) every 100 ms. Shown once per run;
// it ends when the preparation finishes or the window is closed, never by time.
//
// Render thread only. The preparation's counters are read without a lock: they only grow.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "options/gfx_options.h"

namespace ks::gfx::vk {

enum class PrepareMode : std::uint8_t { normal = 0, background = 1, off = 2 };

// KS_VK_PREPARE ("background", "off", anything else normal) when set, else the graphics option.
PrepareMode prepare_mode(const std::optional<std::string>& chosen, options::ShaderPrepare option);

// The preparation as the screen sees it.
struct PreparationView {
    int state = 0;    // 1 running, 2 and 3 done, 5 the first phase, 0 indexing
    int percent = 0;  // in the first phase
    std::uint64_t jobs_done = 0, jobs_known = 0;
    std::uint64_t containers_known = 0, containers_scanned = 0;

    bool over() const { return state == 2 || state == 3; }
};

// What the splash shows: the first tenth of the bar for the first phase (or until the count of
// containers is known), the rest for the stage jobs, each container not yet read counted as 90.
struct SplashFigures {
    float fraction = 0;
    int percent = 0;
    std::uint64_t done = 0;
    std::uint64_t estimated = 0;  // stage jobs, the unread containers guessed
    int seconds_left = -1;
};
SplashFigures splash_figures(const PreparationView& view, double elapsed_seconds);

// The thin bar while the preparation runs behind the game: its fill, or none when it is not
// running or a fight is under 600 frames away (`frames_since_fight` none: no fight yet).
std::optional<float> background_bar(const PreparationView& view, bool fight,
                                    std::optional<std::int64_t> frames_since_fight);

// Why the screen is not shown, or nothing when it is.
struct ScreenFacts {
    PrepareMode mode = PrepareMode::normal;
    bool store = false;         // the preparation runs
    bool marker_found = false;  // an earlier run prepared everything here
    bool test_limit = false;
    bool live_picture = false;  // a frame to show again
};
std::optional<std::string_view> screen_not_shown(const ScreenFacts& facts);

// "Vulkan  ·  <GPU>  ·  <driver>", at most 95 bytes (cut at a whole character).
std::string splash_title(std::string_view gpu, std::string_view driver);

struct PreparationScreenHooks {
    using Clock = std::chrono::steady_clock;

    std::function<PreparationView()> view;
    // The black window with the splash, its bar at `fraction`.
    std::function<void(float fraction)> show;
    std::function<void(const SplashFigures&, bool first_phase)> splash_set;
    std::function<void()> splash_clear;
    std::function<bool()> stopped;  // the window was closed or the workers stop
    // The workers take the preparation before anything else while the screen is up.
    std::function<void(bool)> preparation_first;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

struct PreparationScreenCounters {
    std::uint64_t shown = 0;  // pictures of the splash presented
    bool held = false;
    bool stopped = false;
    double seconds = 0;
};

class PreparationScreen {
public:
    PreparationScreen(ScreenFacts facts, unsigned workers, std::string marker_name,
                      PreparationScreenHooks hooks)
        : facts_(facts),
          workers_(workers),
          marker_name_(std::move(marker_name)),
          hooks_(std::move(hooks)) {}

    // At every present after the loading-screen barrier; decides once, at the first, and holds
    // there until the preparation is over. True when it held and finished (the caller then saves
    // the pipeline cache and the marker).
    bool at_present(std::int64_t frame);

    bool up() const { return up_; }
    const PreparationScreenCounters& counters() const { return counters_; }

private:
    bool hold(std::int64_t frame);

    const ScreenFacts facts_;
    const unsigned workers_;
    const std::string marker_name_;
    PreparationScreenHooks hooks_;
    bool decided_ = false;
    bool up_ = false;
    PreparationScreenCounters counters_;
};

}  // namespace ks::gfx::vk
