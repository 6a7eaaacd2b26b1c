/*
 * Holds a present while the shader workers have jobs queued, then uses quiet frames to save the
 * pipeline cache. `hold` runs the two steps in order and passes on whether the wait took place,
 * because a held frame may save a cache that is merely dirty. The plain counters belong to the
 * render thread; the totals of holds and time-outs are mirrored into relaxed atomics for other
 * threads.
 */
#include "gfx/vulkan/present/loading_barrier.h"

#include <algorithm>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
constexpr auto first_picture_after = 150ms, picture_every = 100ms, wait_at_most = 20ms;
constexpr auto worth_a_line = 100ms;

}  // namespace

LoadingBarrierSettings LoadingBarrierSettings::from_environment(bool pipeline_libraries) {
    // Any non-zero integer turns the barrier on and zero turns it off; unset, it follows
    // `pipeline_libraries`.
    return {.on = env::integer("KS_VK_BARRIER").value_or(pipeline_libraries ? 1 : 0) != 0};
}

void LoadingBarrier::hold(const BarrierFrame& frame, const ShowAgain& show_again) {
    save_when_quiet(frame, wait_for_workers(frame, show_again));
}

bool LoadingBarrier::wait_for_workers(const BarrierFrame& frame, const ShowAgain& show_again) {
    if (!settings_.on || work_.workers() == 0 || frame.draws > LoadingBarrierSettings::most_draws)
        return false;
    const QueuedWork::Counts at_start = work_.counts();
    if (at_start.empty())
        return false;
    const auto start = work_.now();
    const bool containers = frame.frame >= LoadingBarrierSettings::containers_from_frame &&
                            work_.kept_containers_left();
    if (containers) {
        work_.containers_first(true);
        ++counters_.container_waits;
    }
    auto last_picture = start;
    QueuedWork::Counts now = at_start;
    // Reads `now` by reference, so the loop has to refresh the counts before asking again.
    const auto waiting = [&] {
        return !now.empty() || (containers && work_.kept_containers_left());
    };
    while (waiting() && work_.now() - start < settings_.limit) {
        // Sleeps at most 20 ms at a time, so the picture can be refreshed even when no job
        // finishes, and never asks for a time past the limit.
        work_.wait_for_a_job(std::min(work_.now() + wait_at_most, start + settings_.limit));
        now = work_.counts();
        const auto time = work_.now();
        if (waiting() && time - start >= first_picture_after &&
            time - last_picture >= picture_every) {
            last_picture = time;
            // Progress counts this hold's work alone, jobs queued meanwhile included. With 100
            // queued and 90 done at the start, then 110 queued and 95 done, 5 of 20 are finished
            // and the bar stands at 0.25. New jobs can make it fall back.
            const std::uint64_t outstanding = now.queued() - at_start.done();
            const float fraction =
                outstanding == 0 ? 0.0f
                                 : static_cast<float>(now.done() - at_start.done()) / outstanding;
            ++counters_.shown_again;
            show_again(fraction);
        }
    }
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(work_.now() - start);
    if (containers) {
        // Pairs with the call before the loop, after a time-out too; otherwise the workers would
        // go on putting containers first.
        work_.containers_first(false);
        counters_.container_time += held;
        core::buffered_printf(
            "nvn_vk_barrier: frame %lld: the loading screen also waited for the preparation's "
            "containers kept in memory (%.0f ms in all for this frame)\n",
            static_cast<long long>(frame.frame),
            std::chrono::duration<double, std::milli>(held).count());
    }
    ++counters_.held;
    holds_.store(counters_.held, std::memory_order_relaxed);
    counters_.total += held;
    counters_.longest = std::max(counters_.longest, held);
    // The queues alone decide what counts as a time-out: a hold that ran out its limit on
    // containers with empty queues takes the other branch.
    if (!now.empty()) {
        ++counters_.time_outs;
        time_outs_.store(counters_.time_outs, std::memory_order_relaxed);
        core::buffered_printf(
            "nvn_vk_barrier: TIME-OUT at frame %lld: after 20 s the workers still have %lld + "
            "%lld jobs: the frame is presented, pipelines may be made at a draw\n",
            static_cast<long long>(frame.frame),
            static_cast<long long>(now.stages_queued - now.stages_done),
            static_cast<long long>(now.pipelines_queued - now.pipelines_done));
    } else if (held > worth_a_line) {
        core::buffered_printf(
            "nvn_vk_barrier: frame %lld (a loading screen: %lld draws) was held %.0f ms until the "
            "workers had finished every queued stage and pipeline\n",
            static_cast<long long>(frame.frame), static_cast<long long>(frame.draws),
            std::chrono::duration<double, std::milli>(held).count());
    }
    return true;
}

// Far from a fight only: a save reads the cache out on this thread. A held frame keeps what was
// made since the last save for the next start; a frame of play saves only what is pending.
void LoadingBarrier::save_when_quiet(const BarrierFrame& frame, bool held) {
    // No `since_fight` means there was no fight yet, which counts as quiet.
    const bool quiet = frame.frame >= LoadingBarrierSettings::cache_from_frame && !frame.fight &&
                       (!frame.since_fight ||
                        *frame.since_fight >= LoadingBarrierSettings::cache_frames_after_fight);
    if (!quiet || !cache_.save)
        return;
    if ((cache_.pending && cache_.pending()) || (held && cache_.dirty && cache_.dirty())) {
        cache_.save();
        ++counters_.cache_saves;
    }
}

}  // namespace ks::gfx::vk
