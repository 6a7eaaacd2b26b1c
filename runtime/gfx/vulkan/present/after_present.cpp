/*
 * Judges each finished frame by its draw count and the activity gate, and words the log lines that
 * follow from it. frame_end comes first: it stores the frame's number and fight flag, counts
 * battle frames and times the loading screen before the first one. slow_present then reads the
 * stored number and flag, so an earlier call would label its line with the frame before. The text
 * is returned to the caller, not printed here.
 */
#include "gfx/vulkan/present/after_present.h"

#include "base/env.h"
#include "core/printf.h"

namespace ks::gfx::vk {
namespace {

double ms_between(PresentTimes::Time from, PresentTimes::Time to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

std::string left_out_line(std::int64_t frame, bool fight, std::uint64_t draws) {
    if (draws == 0)
        return {};
    return core::string_printf(
        "nvn_vk_skipf: frame %lld (%s): %lld draws left out (shader_wait = skip)\n",
        static_cast<long long>(frame), fight ? "fight" : "no fight", static_cast<long long>(draws));
}

AfterPresentSettings AfterPresentSettings::from_environment() {
    return {.slow_present_ms = env::real("KS_VK_PRESENTLOG").value_or(4)};
}

std::string AfterPresent::frame_end(std::int64_t frame, const FrameCounts& counts,
                                    const PresentTimes& times, PresentTimes::Time now) {
    std::string lines;
    const bool fight = activity_.in_fight();
    frame_ = frame;
    fight_ = fight;
    // Strictly more: a fight frame of 120 draws is no battle frame, one of 121 is.
    const bool battle = fight && counts.draws > battle_draws;
    battle_frames_ += battle;
    last_battle_ = battle;

    // The first battle, and the loading screen before it.
    if (!first_present_)
        first_present_ = times.at[PresentTimes::start];
    // A run of light frames keeps the start time of its first one. With 30, 80 and 30 draws and
    // then a fight frame of 130, all past frame 601, the 80 clears the time and the third frame
    // sets it anew. The battle frame enters neither branch, so the time is still there for the
    // line below.
    if (!battle && counts.draws <= loading_draws && frame >= loading_from_frame) {
        if (!loading_since_)
            loading_since_ = times.at[PresentTimes::start];
    } else if (!battle && counts.draws > loading_draws) {
        loading_since_.reset();
    }
    // The flag is exchanged in battle frames only, as && stops before it otherwise.
    if (battle && !std::exchange(first_battle_said_, true))
        lines += core::string_printf(
            "nvn_vk: first battle frame is frame %lld, %.1f s after the first present; the "
            "loading screen before it lasted %.1f s\n",
            static_cast<long long>(frame), ms_between(*first_present_, now) / 1000,
            loading_since_ ? ms_between(*loading_since_, now) / 1000 : 0.0);
    return lines;
}

std::string AfterPresent::slow_present(const PresentTimes& times) {
    const double job_ms = ms_between(times.at[PresentTimes::start], times.at[PresentTimes::end]);
    if (settings_.slow_present_ms < 1 || !times.submitted || slow_lines_ >= most_slow_lines ||
        job_ms < settings_.slow_present_ms)
        return {};
    ++slow_lines_;
    // The gap from one step to the next, so the nine parts add up to job_ms. The last step, end,
    // has no successor and must not be passed.
    const auto part = [&](PresentTimes::Step from) {
        return ms_between(times.at[from], times.at[from + 1]);
    };
    return core::string_printf(
        "nvn_vk_presentlong: frame %lld (%s): present job %.2f ms = barrier and first-run hold "
        "%.2f + pictures %.2f + the kept present of the frame before (queue-present) %.2f + "
        "acquire %.2f + blit recorded %.2f + its submission %.2f + defer or queue-present %.2f + "
        "front end frame end (frame marks, hitch table, log flush, list collect) %.2f + our "
        "reports and look-ahead %.2f\n",
        static_cast<long long>(frame_), fight_ ? "fight" : "no fight", job_ms,
        part(PresentTimes::start), part(PresentTimes::holds_end), part(PresentTimes::before_kept),
        part(PresentTimes::after_kept), part(PresentTimes::after_acquire),
        part(PresentTimes::before_submission), part(PresentTimes::after_submission),
        part(PresentTimes::after_decision), part(PresentTimes::after_frame_end));
}

}  // namespace ks::gfx::vk
