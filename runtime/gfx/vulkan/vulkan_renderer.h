// The Vulkan renderer behind the front end's Renderer: it makes its parts in order, forwards the
// row's operations to them and takes them down in the other order. renderer.cpp holds the start,
// the operations and the shutdown; renderer_present.cpp the present's wiring and the frame's end.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "gfx/common/renderer.h"
#include "gfx/vulkan/device/surface_source.h"
#include "gfx/vulkan/renderer_parts.h"
#include "gfx/vulkan/renderer_settings.h"

namespace ks::gfx::vk {

// The scales of graphics.ini's resolution_scale, or KS_VK_SCALE, with VANTORS_ASPECT's wide-screen
// factor. The scene is drawn at the picture's scale until the upscaler says otherwise.
ResolutionScale resolution_scale_of(float option);

class VulkanRenderer final : public Renderer {
public:
    VulkanRenderer(std::unique_ptr<SurfaceSource> surface, RendererSettings settings);

    std::string_view name() const override { return "vk"; }
    bool left_running() const override { return left_running_; }
    std::string_view title() const override { return "Vulkan"; }
    RendererCapabilities capabilities() const override {
        return {.sync_poll = true, .shuts_down = true, .held_presents = true};
    }

    Result<> start(gfx::Device& front) override;
    void shutdown() override;
    void submit_commands(std::span<const CommandHandle> handles) override;
    void present_texture(const PresentRequest& request) override;
    void set_resolution_scale(float scale) override { pending_scale_ = scale; }
    void window_created(const nvn_texture& first) override;
    void apply_settings() override;
    void present_held(HeldPicture picture) override;
    void fence_sync(nvn_sync& sync, std::uint32_t) override;
    WaitResult sync_wait(const SyncWaitRequest& request) override;
    bool queue_wait_sync(nvn_sync& sync) override;
    void sync_finalize(nvn_sync& sync) override { sync.fence = 0; }
    void flush() override;
    void finish() override;
    void write_texels(const TexelTransfer& transfer) override;
    void read_texels(const TexelTransfer& transfer) override;
    void apply_finalizes() override;
    void before_job() override;
    SampleGrid sample_locations() override;
    void pool_created(BufferRange memory) override;
    void stages_given(const nvn_program& program, ProgramStageArray& stages) override;
    void program_set(nvn_program& program) override;
    void window_closed() override;
    bool sync_poll(const nvn_sync& sync) override;
    std::string report() const override;
    std::chrono::milliseconds hold_time() const override;

private:
    // The start, in its order.
    void start_drawing();
    void start_shader_work(bool dynamic_input, std::uint32_t layouts);
    void start_cache_saves();
    void start_upscaler();
    void start_replay();
    void start_present();
    void start_watching();
    void destroy_parts();
    void run_self_test();

    // The present's wiring (renderer_present.cpp).
    void wire_frame_start(PresentJob& job);
    void wire_effects(PresentJob& job);
    void wire_overlays(PresentJob& job);
    void end_frame();
    std::string first_use_frame(std::int64_t frame, const PresentTimes& times);

    // The images of the window's size follow the picture's scale: once the window is known, they
    // are told apart by it.
    void adopt_window_size();
    void apply_resolution_scale(float option);
    void frame_presented(std::int64_t frame);
    void publish_look();
    void save_pipeline_cache(SaveCaller caller);
    std::uint64_t pipelines_made() const;
    void report_pipelines_made_ahead();
    // Render-pass objects for the passes of the renderer's own, where the device draws with them.
    std::function<VkRenderPass(const RenderPassKey&)> render_pass_source();

    std::unique_ptr<SurfaceSource> surface_;
    const RendererSettings settings_;
    ValidationLog validation_;
    gfx::Device* front_ = nullptr;
    bool ready_ = false;
    bool validating_ = false;    // the layer is on: asked for, and installed
    bool left_running_ = false;  // threads of the shutdown that did not stop still use the parts

    RendererParts p_;  // made by start, in their order; destroyed by shutdown in the other
    RendererTallies tallies_;
    std::optional<float> pending_scale_;  // the options' resolution scale, for the next frame
    std::mutex window_size_lock_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size_;  // of the game's window
    std::pair<int, int> screen_size_{1280, 720};  // the game's window texture, as last told
    StageLook look_;                              // as the stage tables were last told
    bool look_published_ = false;
    ActivityGate activity_{settings_.profile->fight_near_frames};  // moved on by the render thread
    bool blind_prediction_ = false;                                // KS_VK_PREDICT
    // The game's draw rules, which change nothing while the screen is 16:9.
    ProfileHooks hooks_{*settings_.profile, settings_.scale.wide, settings_.hud_area};
    std::optional<AfterPresent> after_{std::in_place, AfterPresentSettings::from_environment(),
                                       activity_};
    FightFrames fights_;
    FrameCounts frame_counts_;  // of the frame being presented
    FlashWork flash_work_;
    PeriodicReports reports_{PeriodicReportSettings::from_environment()};
    FirstUse first_use_{FirstUseSettings::from_environment()};
    FirstUseCounts first_use_seen_;
    std::optional<PresentTimes::Time> previous_present_;
    std::uint64_t left_out_seen_ = 0;            // draws skip mode left out, at the last present
    std::atomic<std::uint64_t> draw_holds_ = 0;  // at the last present
    // A generated picture went out: its frame follows half a frame interval later.
    DisplayPacing pacing_{[this] {
        if (!p_.deadline)
            return;
        if (p_.generated)
            p_.deadline->set_delay(p_.generated->half());
        p_.deadline->arm();
        ++tallies_.deadline_arms;
    }};
};

}  // namespace ks::gfx::vk
