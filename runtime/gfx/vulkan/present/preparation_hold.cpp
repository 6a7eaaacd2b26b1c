/*
 * Fits the preparation screen to the renderer: the live counters of the preparation become plain
 * views, and the renderer's callbacks, the overlay splash and the thread's sleep become the
 * screen's hooks. Building the screen neither draws nor waits; the hooks run when the screen calls
 * them.
 */
#include "gfx/vulkan/present/preparation_hold.h"

#include <thread>
#include <utility>

#include "display/overlay/overlay.h"

namespace ks::gfx::vk {

PreparationView preparation_view(const StorePreparation* preparation) {
    if (!preparation)
        return {.state = static_cast<int>(PreparationState::none)};
    const PreparationCounters& c = preparation->counters();
    // The loads are separate, so a view can mix two moments. They run in the order written,
    // jobs_done before jobs_known, so a job found and finished between the two reads does not put
    // done above known.
    return {.state = c.state.load(),
            .percent = c.percent.load(),
            .jobs_done = c.jobs_done.load(),
            .jobs_known = c.jobs_known.load(),
            .containers_known = c.containers_known.load(),
            .containers_scanned = c.containers_scanned.load()};
}

PreparationScreen preparation_hold(PreparationHoldParts parts) {
    const StorePreparation* preparation = parts.preparation;
    const ScreenFacts facts{.mode = parts.mode,
                            .store = preparation != nullptr,
                            .marker_found = preparation && preparation->marker_found(),
                            .test_limit = preparation && preparation->settings().limit,
                            .live_picture = true};
    // The view hook keeps the bare pointer, so the preparation must outlive the returned screen.
    // The title is built here and owned by its hook. The now hook keeps its default, the steady
    // clock.
    PreparationScreenHooks hooks{
        .view = [preparation] { return preparation_view(preparation); },
        .show = std::move(parts.show),
        .splash_set =
            [title = splash_title(parts.gpu, parts.driver)](const SplashFigures& figures,
                                                            bool first_phase) {
                display::overlay_splash_set(
                    static_cast<float>(figures.percent), static_cast<int>(figures.done),
                    static_cast<int>(figures.estimated), figures.seconds_left, first_phase, title);
            },
        .splash_clear = [] { display::overlay_splash_clear(); },
        .stopped = std::move(parts.stopped),
        .preparation_first = std::move(parts.preparation_first),
        .sleep = [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }};
    return PreparationScreen(facts, parts.workers,
                             preparation ? preparation->settings().marker.filename().string() : "",
                             std::move(hooks));
}

}  // namespace ks::gfx::vk
