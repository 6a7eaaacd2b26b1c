// A renderer that hands every call to another and keeps the CPU time of the thread that replays:
// what `submit_commands` costs on the render thread, without what the GPU, or a driver's threads
// of its own, do meanwhile.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>

#include "gfx/common/renderer.h"

namespace ks::test {

// Joins whole seconds and the rest into one count: 2 s and 500 ns become 2,000,000,500 ns.
inline std::chrono::nanoseconds cpu_time(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
// Counts the calling thread alone, so both ends of an interval must be read on the same thread.
// Time spent blocked does not count.
inline std::chrono::nanoseconds thread_cpu_time() { return cpu_time(CLOCK_THREAD_CPUTIME_ID); }
// Sums the CPU time of all threads in the process, so it can grow faster than the wall clock.
inline std::chrono::nanoseconds process_cpu_time() { return cpu_time(CLOCK_PROCESS_CPUTIME_ID); }

// Apart from `submit_commands`, the calls are forwarded untimed. A virtual function with a default
// body that is added to `gfx::Renderer` needs a forwarder here too, or the default would run in
// place of the inner renderer's version.
class TimedRenderer final : public gfx::Renderer {
public:
    // Takes over the inner renderer, which must not be null, as the forwarders use it unchecked.
    // The counter is only referred to and has to outlive this object.
    TimedRenderer(std::unique_ptr<gfx::Renderer> inner, std::atomic<std::int64_t>& replay_ns)
        : inner_(std::move(inner)), replay_ns_(replay_ns) {}

    void submit_commands(std::span<const gfx::CommandHandle> handles) override {
        const auto start = thread_cpu_time();
        inner_->submit_commands(handles);
        // Adds to the total and never resets it, so a reader takes the difference of two readings,
        // as `DrawFrame::run` does around a frame. If the inner call throws, nothing is added for
        // it.
        replay_ns_ += (thread_cpu_time() - start).count();
    }

    // The inner renderer's own name, so that code which asks for it sees no difference under
    // measurement.
    std::string_view name() const override { return inner_->name(); }
    std::string_view title() const override { return inner_->title(); }
    gfx::RendererCapabilities capabilities() const override { return inner_->capabilities(); }
    Result<> start(gfx::Device& device) override { return inner_->start(device); }
    void shutdown() override { inner_->shutdown(); }
    void present_texture(const gfx::PresentRequest& request) override {
        inner_->present_texture(request);
    }
    void present_held(gfx::HeldPicture picture) override { inner_->present_held(picture); }
    void capture(const gfx::PresentRequest& request) override { inner_->capture(request); }
    void apply_settings() override { inner_->apply_settings(); }
    void fence_sync(gfx::nvn_sync& sync, std::uint32_t flags) override {
        inner_->fence_sync(sync, flags);
    }
    gfx::WaitResult sync_wait(const gfx::SyncWaitRequest& request) override {
        return inner_->sync_wait(request);
    }
    bool queue_wait_sync(gfx::nvn_sync& sync) override { return inner_->queue_wait_sync(sync); }
    void sync_finalize(gfx::nvn_sync& sync) override { inner_->sync_finalize(sync); }
    void flush() override { inner_->flush(); }
    // What the inner renderer does here or in the waits is missing from the replay time, even on
    // the same thread.
    void finish() override { inner_->finish(); }
    void write_texels(const gfx::TexelTransfer& transfer) override {
        inner_->write_texels(transfer);
    }
    void read_texels(const gfx::TexelTransfer& transfer) override { inner_->read_texels(transfer); }
    void apply_finalizes() override { inner_->apply_finalizes(); }
    void before_job() override { inner_->before_job(); }
    std::uint32_t get_error() override { return inner_->get_error(); }
    gfx::SampleGrid sample_locations() override { return inner_->sample_locations(); }
    std::string period_report(std::int64_t frames) override {
        return inner_->period_report(frames);
    }
    void set_resolution_scale(float scale) override { inner_->set_resolution_scale(scale); }
    void pool_created(gfx::BufferRange memory) override { inner_->pool_created(memory); }
    void program_set(gfx::nvn_program& program) override { inner_->program_set(program); }
    void window_created(const gfx::nvn_texture& first) override { inner_->window_created(first); }
    bool sync_poll(const gfx::nvn_sync& sync) override { return inner_->sync_poll(sync); }
    std::string report() const override { return inner_->report(); }
    std::chrono::milliseconds hold_time() const override { return inner_->hold_time(); }

private:
    std::unique_ptr<gfx::Renderer> inner_;
    // Atomic, so that another thread can read the total while the replaying one adds to it.
    std::atomic<std::int64_t>& replay_ns_;
};

}  // namespace ks::test
