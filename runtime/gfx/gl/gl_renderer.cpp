/*
 * Ties the OpenGL renderer together behind the Renderer interface. start builds the context, the
 * debug output, the shader cache, the replay and the presenter, each from those before it. After
 * that, command batches go to the replay, finished pictures to the presenter and syncs to free
 * functions. The counters in counts are shared by the whole renderer and start from zero in start.
 */
#include "gfx/gl/gl_renderer.h"

#include "core/exit.h"
#include "display/overlay/overlay.h"
#include "gfx/gl/diagnostics/reports.h"
#include "gfx/gl/diagnostics/selftest.h"
#include "gfx/gl/presenter.h"
#include "gfx/gl/replay/syncs.h"

namespace ks::gfx::gl {
namespace {

// The parts are optionals that stay empty until start reaches them. Methods that use them, other
// than apply_settings, do not test for that and need a start that succeeded.
class GlRenderer : public Renderer {
public:
    GlRenderer(display::Window& window, Settings settings)
        : window_(window), settings_(std::move(settings)) {}

    std::string_view name() const override { return "gl"; }
    std::string_view title() const override { return "OpenGL"; }
    RendererCapabilities capabilities() const override { return {.reports_errors = true}; }

    Result<> start(Device& device) override {
        counts = {};
        context_.emplace(KS_TRY(Context::create(window_)));
        // Needs the context made just above, and must come before any call through a loaded entry
        // point, such as those behind the line printed below.
        KS_TRY(load_entry_points());
        debug_.emplace(settings_);
        // The limit is asked for only when the assembly program entry point was found; otherwise 0
        // is printed without a query.
        core::buffered_printf(
            "nvn_gl: parameter buffer bindings per program: %d; window origin mode %d, depth mode "
            "%d\n",
            glProgramStringARB ? get_integer(GL_MAX_PROGRAM_PARAMETER_BUFFER_BINDINGS_NV) : 0,
            device.modes.window_origin.load(), device.modes.depth.load());
        // Runs with a context and debug output but before the shader cache, replay and presenter
        // exist.
        if (settings_.self_test)
            core::exit_without_reports(nvn_gl_selftest());

        shaders_.emplace(window_, *context_, settings_.shaders);
        replay_.emplace(device, settings_, *shaders_, *debug_);
        // The presenter comes last because it is handed the replay and the shader cache's workers.
        presenter_.emplace(device, settings_, window_, *context_, *replay_, shaders_->workers);
        return {};
    }

    void submit_commands(std::span<const CommandHandle> handles) override {
        replay_->nvn_gl_op_submit_commands(handles);
    }
    void present_texture(const PresentRequest& request) override {
        presenter_->nvn_gl_op_present_texture(request);
    }

    // What the settings panel changed; the aspect is read at each present. Then the panel over
    // the held game.
    void apply_settings() override {
        // Taken before the presenter is tested, so flags that arrive before start has finished are
        // dropped here.
        const unsigned flags = display::overlay_take_flags();
        if (!presenter_)
            return;
        if (flags & (display::overlay_sampler_settings | display::overlay_present_mode)) {
            // Held in a local because live may refer into it until the end of the block. With
            // nothing published, the current options are used.
            const auto published = options::gfx_options_published();
            const options::gfx_options& live = published ? *published : options::gfx_options_get();
            if (flags & display::overlay_present_mode)
                presenter_->set_vsync(live.vsync);
            if (flags & display::overlay_sampler_settings) {
                const TextureFiltering filtering = TextureFiltering::of(live);
                const std::size_t made = replay_->state().bindings.change_filtering(filtering);
                core::buffered_printf(
                    "pcmenu: %d samplers made again from now on (anisotropic_filtering %d, "
                    "texture_lod_bias %.2f)\n",
                    int(made), filtering.anisotropic_filtering, double(filtering.lod_bias));
            }
        }
        // Stands outside the test of the flags: while the panel is open, each call shows the
        // picture again, even if no setting changed.
        if (display::overlay_mode() == display::OverlayMode::panel)
            presenter_->show_again();
    }

    void fence_sync(nvn_sync& sync, std::uint32_t flags) override { set_fence(sync, flags); }
    WaitResult sync_wait(const SyncWaitRequest& request) override {
        return wait_on_cpu(request.sync, request.timeout_ns);
    }
    bool queue_wait_sync(nvn_sync& sync) override { return wait_on_gpu(sync); }

    void flush() override { glFlush(); }
    void finish() override { glFinish(); }

    // Goes through textures_between_batches, as reading does, so that each transfer first starts a
    // batch on the textures.
    void write_texels(const TexelTransfer& transfer) override {
        textures_between_batches().nvn_gl_op_write_texels(transfer);
    }
    void read_texels(const TexelTransfer& transfer) override {
        textures_between_batches().nvn_gl_op_read_texels(transfer);
    }

    void apply_finalizes() override { replay_->nvn_gl_apply_deferred_finalizes(); }

    // Tells of a reset of the context, not of ordinary OpenGL errors; it is 0 while no reset has
    // happened.
    std::uint32_t get_error() override { return glGetGraphicsResetStatus(); }

    SampleGrid sample_locations() override {
        // Either extension will do, as both use the same values for the queries below. With
        // neither, the grid is left at its defaults.
        if (!glFramebufferSampleLocationsfvNV && !has_extension("GL_ARB_sample_locations"))
            return {};
        // At least 1 each way, so that an answer of 0 never gives an empty grid.
        return {std::max(get_integer(GL_SAMPLE_LOCATION_PIXEL_GRID_WIDTH_ARB), 1),
                std::max(get_integer(GL_SAMPLE_LOCATION_PIXEL_GRID_HEIGHT_ARB), 1)};
    }

    void program_set(nvn_program& program) override { shaders_->hand_over.program_set(program); }

    std::string period_report(std::int64_t frames) override {
        return period_report_.text(settings_, frames);
    }
    std::string report() const override {
        return exit_report(*shaders_, *debug_) + replay_->compute_report();
    }
    std::chrono::milliseconds hold_time() const override {
        // The counter is in nanoseconds and the cast drops the remainder: 2,999,999 ns gives 2 ms.
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            platform::Nanoseconds(counts[Count::present_holds_time]));
    }

private:
    // The game may have written its memory since the last batch looked at it.
    Textures& textures_between_batches() {
        Textures& textures = replay_->state().textures;
        textures.begin_batch();
        return textures;
    }

    // Not owned: the window must outlive the renderer.
    display::Window& window_;
    // DebugOutput keeps a reference to this, so it is declared before debug_ and outlives it.
    const Settings settings_;
    PeriodReport period_report_;

    // Made by start, in this order.
    std::optional<Context> context_;
    // Members end in reverse order, presenter first and context last, so the context still exists
    // while the others are destroyed. Moving context_ below them would break this.
    std::optional<DebugOutput> debug_;
    std::optional<ShaderCache> shaders_;
    std::optional<Replay> replay_;
    std::optional<Presenter> presenter_;
};

}  // namespace

// Nothing of OpenGL is made yet; that waits for start. The renderer stays at one address on the
// heap, which the reference to its settings relies on.
std::unique_ptr<Renderer> make_renderer(display::Window& window, Settings settings) {
    return std::make_unique<GlRenderer>(window, std::move(settings));
}

}  // namespace ks::gfx::gl
