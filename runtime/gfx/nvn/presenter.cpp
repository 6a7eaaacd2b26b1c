/*
 * Paces the game's frames and sends their pictures to the renderer, either at the game's present
 * call or ahead of it. acquire remembers the picture, window_wait_failed presents it early or
 * leaves that to after_submission, and present checks whether the picture it is given has already
 * gone out. Atomic flags carry these decisions from call to call, and lock_ guards the two
 * remembered pictures. Rendering happens in jobs on the render thread: early presents are posted,
 * while those made in present are waited for.
 */
#include "gfx/nvn/presenter.h"

namespace ks::nvn {

using gfx::JobKind;

gfx::PresentRequest Presenter::Picture::request(std::int32_t fight_frame) const {
    gfx::PresentRequest request{.index = index, .fight_frame = fight_frame};
    // An index outside the window's textures leaves the texture and crop unset, but the request is
    // still made.
    if (window && index >= 0 && index < window->texture_count) {
        request.texture = window->textures[index];
        request.crop = window->crop;
    }
    // The signed count is raised to at least 0 before the conversion, as a negative one would
    // become a huge size_t. A count of 3 fills places 0 to 2.
    if (window)
        for (std::size_t i = 0; i < request.window_textures.size() && i < window->textures.size() &&
                                i < std::size_t(std::max(window->texture_count, 0));
             ++i)
            request.window_textures[i] = window->textures[i];
    return request;
}

Presenter::Presenter(gfx::Device& device, const Settings& settings)
    : device_(device),
      pipe_(settings.pipe.value_or(device.host.pipe_default())),
      submit_hold_(settings.submit_hold) {}

std::int32_t Presenter::next_index(const nvn_window* window) {
    constexpr std::int32_t assumed_textures = 2;
    const bool has_textures = window && window->texture_count != 0;
    // The count goes up before the remainder is taken, so two textures give 1, 0, 1, 0. The test
    // for a zero texture_count keeps the divisor from being 0 when no active limit is set.
    return ++acquires_ % (has_textures ? window->active_textures() : assumed_textures);
}

void Presenter::acquire(const nvn_window* window, const gfx::nvn_sync* sync, std::int32_t* index) {
    if (index)
        *index = next_index(window);
    window_sync_ = sync;
    // Unless all three are given, the picture remembered from an earlier acquire stays.
    // newly_acquired_ is set only together with acquired_, which nvn_early_present relies on.
    if (window && sync && index) {
        const std::lock_guard hold(lock_);
        acquired_ = {window, *index};
        newly_acquired_ = true;
    }
    device_.host.note_acquire();
}

std::optional<Presenter::Picture> Presenter::last_acquired() {
    const std::lock_guard hold(lock_);
    return acquired_;
}

bool Presenter::window_wait_failed() {
    wait_failed_ = true;
    pipe_notice_.print(
        "nvn: pipe (picture presented right after the game's frame submission, game held there) "
        "%s\n",
        pipe_ ? "ON" : "off");
    if (device_.capabilities().paced_present) {
        // With the pipe on, the wait is satisfied without a tick; after_submission waits for the
        // tick instead. The check for a picture is needed because nvn_early_present dereferences
        // acquired_.
        if (pipe_ && last_acquired()) {
            present_after_submission_ = true;
            return true;
        }
        // The host is asked first, so its refusal leaves newly_acquired_ set for a later wait. The
        // exchange lets repeated waits present one acquired picture only once.
        if (device_.host.early_present_begin() && newly_acquired_.exchange(false))
            nvn_early_present();
    }
    return wait_for_tick();
}

void Presenter::after_submission() {
    if (submit_hold_ && !pipe_ && wait_failed_.exchange(false))
        device_.render_thread.nvn_job_barrier();
    // Clearing the flag here means that only the first submission after the wait presents.
    if (present_after_submission_.exchange(false)) {
        plan_present();
        nvn_early_present();
        wait_for_tick();
    }
}

void Presenter::nvn_early_present() {
    std::unique_lock hold(lock_);
    // An early present that no present call has claimed yet is about to be overwritten, so it is
    // counted as unmatched first.
    unmatched_presents_ += presented_early_.has_value();
    presented_early_ = acquired_;
    ++early_presents_;
    const gfx::PresentRequest request = acquired_->request();
    hold.unlock();
    // The job may run after this function has returned, so it holds its own copy of the request.
    device_.render_thread.nvn_job_post(JobKind::present, [&renderer = device_.renderer(), request] {
        renderer.present_texture(request);
    });
}

bool Presenter::take_early_present(const Picture& picture) {
    const std::lock_guard hold(lock_);
    // Taken out whether it matches or not, so one early present answers for at most one present
    // call. If index 1 went out early and the game presents 0, the mismatch is counted and 0 is
    // presented the usual way.
    const auto early = std::exchange(presented_early_, std::nullopt);
    unmatched_presents_ += early && early != picture;
    return early == picture;
}

void Presenter::present(const nvn_window* window, std::int32_t index) {
    const Picture picture = {window, index};
    gfx::FrameMarkers& markers = device_.markers;
    markers.note_present_thread();

    if (!take_early_present(picture)) {
        const gfx::PresentRequest request = picture.request(markers.take_fight_frame());
        markers.tag_frame_after(request.fight_frame);
        wait_for_pace();
        plan_present();
        device_.render_thread.nvn_job_run_and_wait(
            JobKind::present, [&] { device_.renderer().present_texture(request); });
    } else {
        // With the pipe off, the early present was made without this wait and plan, so they follow
        // here; with it on, after_submission has done the planning. The early request carried
        // fight frame 0, so a numbered frame still needs its capture.
        if (!pipe_) {
            wait_for_pace();
            plan_present();
        } else if (const std::int32_t fight_frame = markers.take_fight_frame()) {
            device_.render_thread.nvn_job_run_and_wait(
                JobKind::other, [&] { device_.renderer().capture(picture.request(fight_frame)); });
        }
        device_.host.count_present_call();
    }
    device_.host.frame_done();
}

void Presenter::wait_for_pace() {
    const gfx::ScopedTime timed(gfx::TimeCategory::pace);
    device_.host.wait_unsynced_present();
}

// A renderer that holds pictures is told when each is to be shown, however the game presents.
void Presenter::plan_present() {
    if (device_.capabilities().paced_present || device_.capabilities().held_presents)
        device_.host.plan_present();
}

bool Presenter::wait_for_tick() {
    const gfx::ScopedTime timed(gfx::TimeCategory::pace);
    return device_.host.wait_for_tick();
}

std::string Presenter::nvn_print_early_presents() const {
    if (early_presents_ == 0)
        return {};
    return core::string_printf(
        "l1: early presents %lld, game presents that did not match an early present %lld\n",
        early_presents_.load(), unmatched_presents_.load());
}

}  // namespace ks::nvn
