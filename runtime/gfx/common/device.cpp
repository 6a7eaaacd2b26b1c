/*
 * Builds the device around a renderer, starts that renderer on the render thread and passes it
 * work from other threads as posted jobs. The renderer is also dropped on the render thread, so
 * the jobs for held presents and settings test renderer_ when they run, not when they are posted.
 * The end of a frame adds its counts before it reports them.
 */
#include "gfx/common/device.h"

#include <future>

#include "base/env.h"

namespace ks::gfx {

// The order of the members in the class matters here: capabilities_ is read from renderer_, and
// fast_sync_ from capabilities_.
Device::Device(std::unique_ptr<Renderer> renderer, Host& host)
    : host(host),
      renderer_(std::move(renderer)),
      capabilities_(renderer_->capabilities()),
      fast_sync_(capabilities_.sync_poll && env::integer("KS_FASTSYNC") != 0),
      frame_report_(*this) {
    statistics() = {};
    nvn_set_presented_frames(0);
}

// renderer_ is declared after render_thread and would be destroyed before it, so the thread is
// stopped here, while both still exist.
Device::~Device() { render_thread.stop(); }

Result<std::unique_ptr<Device>> Device::nvn_renderer_start(std::unique_ptr<Renderer> renderer,
                                                           Host& host) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<Device> made(new Device(std::move(renderer), host));
    Device& device = *made;
    KS_TRY(device.render_thread.start({
        .start =
            [&device] {
                device.host.hitch_register_render_thread();
                return device.renderer_->start(device);
            },
        .before_job = [&device] { device.renderer_->before_job(); },
        .end =
            [&device] {
                device.records.empty_attachments();
                // Both branches leave renderer_ null, which is what the posted jobs test.
                if (device.renderer_ && device.renderer_->left_running())
                    (void)device.renderer_.release();  // NOLINT: its threads still use it
                else
                    device.renderer_.reset();
            },
        .game_waits = [&host](bool waiting) { host.hitch_note_waiting_render(waiting); },
    }));
    return made;
}

void Device::nvn_post_present_now() {
    if (capabilities_.held_presents)
        render_thread.nvn_job_post(JobKind::kept_present, [this] {
            if (renderer_)  // the render thread's own: it drops the renderer last
                renderer_->present_held(HeldPicture::at_tick);
        });
}

void Device::nvn_post_present_late() {
    if (capabilities_.held_presents)
        render_thread.nvn_job_post(JobKind::kept_present, [this] {
            if (renderer_)
                renderer_->present_held(HeldPicture::after_generated);
        });
}

void Device::nvn_post_settings_job() {
    if (settings_job_queued_.exchange(true))
        return;
    render_thread.nvn_job_post(JobKind::other, [this] {
        // Cleared before the settings are applied, so a post that comes while they are being
        // applied queues another job and is not lost.
        settings_job_queued_ = false;
        if (renderer_)
            renderer_->apply_settings();
    });
}

std::int64_t Device::nvn_frame_end(const FrameCounts& counts) {
    const std::int64_t frame = nvn_frame_number();
    nvn_stats_add(Counter::draws, counts.draws);
    nvn_stats_add(Counter::skipped_draws, counts.skipped_draws);
    nvn_stats_add(Counter::clears, counts.clears);
    nvn_stats_add(Counter::dispatches, counts.dispatches);
    // Comes after the additions above, so that the totals it prints include this frame.
    frame_report_.nvn_perf(frame, counts, platform::Clock::now());
    render_thread.log().note_frame_end(frame);
    nvn_set_presented_frames(frame);
    host.note_frame_draws(counts.draws);
    command_lists.nvn_cmdlist_collect(host.frame_rate());
    return frame;
}

void Device::shut_down() {
    using namespace std::chrono_literals;
    if (!capabilities_.shuts_down)
        return;
    // The future of a packaged_task does not block in its destructor, unlike one from std::async,
    // so this function can return while the job is still pending.
    std::packaged_task<void()> job([this] { renderer_->shutdown(); });
    const std::future<void> done = job.get_future();
    render_thread.nvn_job_post(JobKind::other, std::move(job));
    if (done.wait_for(3s) == std::future_status::ready)
        return;

    const std::string_view name = renderer_->name();
    core::buffered_printf(
        "nvn_%s: shutdown still running after 3 s (the pipeline cache is being written); waiting "
        "for it, at most 60 s\n",
        name);
    const auto since = platform::Clock::now();
    if (done.wait_for(60s) == std::future_status::ready) {
        // The clock was started after the first wait: a shutdown of 5 s in all prints about 2.0.
        core::buffered_printf("nvn_%s: shutdown finished %.1f s after the first 3 s\n", name,
                              in_milliseconds(platform::Clock::now() - since) / 1000);
    } else {
        core::buffered_printf(
            "nvn_%s: shutdown NOT finished after 63 s: the render thread is held or never took "
            "the job\n",
            name);
    }
}

}  // namespace ks::gfx
