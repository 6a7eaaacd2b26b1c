/*
 * Starts the renderer on demand and connects it to the display. install_graphics settles the kind
 * of renderer and registers a bootstrap, whose first run goes through start_graphics: it makes the
 * renderer, the device and the front end, and publishes the last in `front_end`. graphics_device
 * and the functions built on it read that pointer, and answer null, 0 or nothing before it is set.
 * In the other direction, the device reaches the display, input, options and thread names through
 * WiredHost. graphics_exit_report collects the last figures and shuts the device down.
 */
#include "boot/graphics.h"

#include <mutex>

#include "boot/game_exports.h"
#include "boot/program_meta.h"
#include "core/exit.h"
#include "diagnostics/watchpoints.h"
#include "display/display.h"
#include "display/hitch.h"
#include "display/latency_trace.h"
#include "display/panel/panel.h"
#include "gfx/common/renderer_choice.h"
#include "gfx/gl/gl_renderer.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"
#include "gfx/nvn/selftest.h"
#include "gfx/vulkan/renderer.h"
#include "options/gfx_options.h"
#include "os/threads.h"
#include "services/input/input.h"

namespace ks::boot {
namespace {

// Forwards the renderer's requests to the host's modules, so the graphics code need not name them.
// It has no state of its own, and one static instance serves the whole run.
class WiredHost : public gfx::Host {
    // Asks the options at each call instead of keeping the rate found at the start.
    int frame_rate() const override { return options::gfx_options_get().frame_rate; }

    void set_present_interval(int interval) override {
        display::display_set_present_interval(interval);
    }
    int present_interval() const override { return display::display_present_interval(); }
    void count_submit() override { display::display_count_submit(); }
    void count_present_call() override { display::display_count_present_call(); }
    void note_acquire() override { display::display_note_acquire(); }
    void wait_unsynced_present() override { display::display_wait_unsynced_present(); }
    bool wait_for_tick() override { return display::display_wait_for_tick(); }
    bool early_present_begin() override { return display::display_early_present_begin(); }
    bool pipe_default() const override { return display::display_pipe_default(); }
    void frame_done() override { display::display_frame_done(); }
    void plan_present() override { display::display_plan_present(true); }

    // An empty result means that no trace is active, which a plain 0 ms could not tell apart from
    // a measured time.
    std::optional<double> latency_trace_ms() const override {
        return display::l1_trace_active() ? std::optional(display::l1_trace_ms()) : std::nullopt;
    }

    void hitch_register_render_thread() override { display::hitch_register_render_thread(); }
    void hitch_note_waiting_render(bool waiting) override {
        display::hitch_note_waiting_render(waiting);
    }
    void hitch_frame_end(std::int64_t frame, double ms, bool dispatched) override {
        display::hitch_frame_end(frame, ms, dispatched);
    }

    void note_frame_draws(std::int64_t draws) override { input::hid_seq_set_draws(draws); }

    // A thread without a name gives null, from which a std::string must not be built, so that case
    // becomes an empty optional. The name is copied for the caller.
    std::optional<std::string> guest_thread_name(platform::ThreadId thread) const override {
        const char* name = os::os_thread_name_by_tid(thread);
        return name ? std::optional<std::string>(name) : std::nullopt;
    }
};

// Never destroyed: the process ends around the render thread.
std::atomic<nvn::FrontEnd*> front_end = nullptr;

// For failures after which the host cannot go on: prints the error and ends with the code
// exit_refused. The last line is reached only with a value, as it relies on exit_printf not
// returning.
template <class T>
T or_refuse(Result<T> result) {
    if (!result)
        core::exit_printf(core::exit_refused, "%s\n", result.error());
    return *std::move(result);
}

// Every option other than opengl asks for Vulkan. That is only the request: choose_renderer has
// the last word, and its error ends the host.
gfx::RendererChoice chosen_renderer() {
    const bool opengl = options::gfx_options_get().renderer == options::RendererChoice::opengl;
    return or_refuse(
        gfx::choose_renderer(opengl ? gfx::RendererKind::opengl : gfx::RendererKind::vulkan));
}

bool vulkan_wanted(const gfx::RendererChoice& choice) {
    return choice.kind == gfx::RendererKind::vulkan;
}

// Each branch fetches the window itself, so that a failure names the renderer that needed it.
// Errors go back to the caller, which decides to end the host.
Result<std::unique_ptr<gfx::Renderer>> make_renderer(const gfx::RendererChoice& choice) {
    if (vulkan_wanted(choice)) {
        display::Window* window =
            KS_TRY(about("nvn_vk: no window for the Vulkan renderer", display::display_window()));
        gfx::vk::RendererSettings settings =
            gfx::vk::RendererSettings::from_environment(options::gfx_options_get());
        // The environment gives the base settings, and these lines add what only the host knows.
        // The program's name is already noted, since prepare_host does that before the guest main
        // thread exists.
        settings.upscaler_exports = exported_upscaler();
        settings.profile = &gfx::vk::profile_of_game(program_name());
        settings.replay.draw_log.watch = {
            .pattern =
                [](std::span<const float> values, int index, std::size_t ordinal) {
                    diagnostics::watch_find_pattern(values, index, ordinal);
                },
            .address = [](std::uint64_t address,
                          unsigned size) { diagnostics::watch_arm_address(address, size); }};
        return gfx::vk::make_renderer(gfx::vk::window_surface(*window), std::move(settings));
    }
    display::Window* window =
        KS_TRY(about("nvn_gl: cannot create an OpenGL context", display::display_window()));
    return gfx::gl::make_renderer(*window,
                                  gfx::gl::Settings::from_environment(options::gfx_options_get()));
}

// Symbols are given only while the SDK image is mapped: without it their addresses would point at
// nothing.
nvn::SdkFacts sdk_facts() {
    return {exported_nvn_device_info(),
            sdk_image::sdklift_is_mapped() ? std::optional(exported_nvn_symbols()) : std::nullopt};
}

void start_graphics() {
    // The device gets a reference to this object, so it has to outlive this function. It is not
    // destroyed at exit either, when the render thread may still call it.
    [[clang::no_destroy]] static WiredHost host;
    const gfx::RendererChoice choice = chosen_renderer();
    auto renderer = or_refuse(make_renderer(choice));
    core::buffered_printf("nvn: renderer: %s (nvn_%s) (%s)\n", renderer->title(), renderer->name(),
                          choice.reason);
    // The device is released from its owner and never deleted, so the raw pointers to it that are
    // kept below stay valid until the process ends.
    gfx::Device* device =
        or_refuse(gfx::Device::nvn_renderer_start(std::move(renderer), host)).release();
    // From here on graphics_device answers with the device. The pointer is set once and never
    // cleared.
    front_end = new nvn::FrontEnd(*device, sdk_facts(), nvn::Settings::from_environment());
    // Only a renderer that can hold presents needs the refresh clock, whose callback posts a
    // present to the device.
    if (device->capabilities().held_presents)
        display::display_start_refresh_clock([device] { device->nvn_post_present_now(); });
    // Looks the device up when the job runs, and does nothing if there is none yet.
    display::pcmenu_set_render_job([] {
        if (gfx::Device* const started = graphics_device())
            started->nvn_post_settings_job();
    });
}

}  // namespace

// Only the choice is made here, and the display is told at once. Creating the renderer waits for
// the bootstrap.
void install_graphics() {
    display::display_use_vulkan(vulkan_wanted(chosen_renderer()));
    nvn::nvn_register_bootstrap([] {
        static std::once_flag started;
        // The bootstrap may be entered more than once or from several threads. One caller starts
        // the graphics, and the others wait until that is done, so all of them go on with
        // `front_end` set.
        std::call_once(started, start_graphics);
    });
}

// The two loads cannot disagree in a harmful way, because the pointer goes from null to its final
// value and never back.
gfx::Device* graphics_device() { return front_end ? &front_end.load()->device : nullptr; }

std::uint64_t frame_number() { return gfx::nvn_frame_number(); }

// Gives 0 before the renderer has started. run_game passes this function to the time limit's wait.
std::uint64_t shader_hold_ms() {
    const gfx::Device* device = graphics_device();
    return device ? device->renderer().hold_time().count() : 0;
}

platform::ThreadId present_thread_id() {
    const gfx::Device* device = graphics_device();
    return device ? device->markers.nvn_present_thread_id() : 0;
}

void request_step_shot(int step) {
    if (gfx::Device* device = graphics_device())
        device->markers.nvn_shot_step_request(step);
}

// Gathers the SDK's facts itself, and so does not need a started renderer.
int nvn_selftest(Ctx& c) { return nvn::nvn_sdk(c, nvn::StorageRules(sdk_facts().symbols)); }

std::string device_queries_report() {
    return front_end ? front_end.load()->device_info.nvn_print_getinteger_counts() : "";
}

// The text is taken before the shutdown, while the device is still running. `front_end` stays set,
// so graphics_device still returns the device afterwards, though it is shut down.
std::string graphics_exit_report() {
    const nvn::FrontEnd* api = front_end;
    if (!api)
        return {};
    const std::string text = api->presenter.nvn_print_early_presents() + api->nvn_gl_print_stats();
    api->device.shut_down();
    return text;
}

}  // namespace ks::boot
