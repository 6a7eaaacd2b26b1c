/*
 * Wires the host's services together for one run of the game. Services learn about each other
 * through tables of function pointers defined here, so the app, os and fs services reach display,
 * input or account code through hooks. install_services runs after the image is loaded, and its
 * order carries meaning, because a later service takes over a name from an earlier one. Audits and
 * the self-test come once the services are installed, and the display and achievements start last.
 * The exit reports added here are run later by the exit code, in the order in which they were
 * added.
 */
#include "boot/services.h"

#include "base/env.h"
#include "base/process.h"
#include "boot/game_exports.h"
#include "boot/graphics.h"
#include "core/exit.h"
#include "core/hostfn_table.h"
#include "core/import_table.h"
#include "core/registry.h"
#include "cxx/cxx.h"
#include "cxx/readable.h"
#include "cxx/unwind_tables.h"
#include "cxx/unwinder.h"
#include "diagnostics/audit.h"
#include "diagnostics/cxxrt_selftest/cxxrt_selftest.h"
#include "diagnostics/sdk_selftest.h"
#include "diagnostics/watchpoints.h"
#include "display/display.h"
#include "display/error_box.h"
#include "display/hitch.h"
#include "display/latency_trace.h"
#include "display/panel/panel.h"
#include "gfx/common/device.h"
#include "libc/boot_handlers.h"
#include "libc/libc.h"
#include "memory/memory.h"
#include "options/gfx_options.h"
#include "os/os.h"
#include "os/threads.h"
#include "sdk_image/sdk_image.h"
#include "services/account/account.h"
#include "services/achievements/achievements.h"
#include "services/app/app.h"
#include "services/app/delivery_cache.h"
#include "services/app/program_switch.h"
#include "services/audio/audio.h"
#include "services/fs/fs.h"
#include "services/input/hid.h"
#include "services/input/input.h"
#include "services/movie/movie.h"
#include "services/net/net.h"
#include "services/time/time_service.h"

namespace ks::boot {
namespace {

// The game writes to these variables, so it gets copies, which last as long as the process.
void provide_sdk_data() {
    // The size is rounded up to whole V128 units and the array starts as zeros, so a copy is
    // aligned for vector access and any tail reads as zero. A variable of 20 bytes gets two units,
    // 32 bytes, of which the last 12 stay zero.
    for (const SdkData& variable : exported_sdk_data()) {
        V128* const copy = new V128[divide_up(variable.size, sizeof(V128))]();
        std::memcpy(copy, variable.data, variable.size);
        core::import_set_data_redirect(variable.name, copy);
    }
}

// Every console mode other than docked counts as handheld. The option is read on each call, so
// nothing here caches an old mode.
bool is_handheld() {
    return options::gfx_options_get().console_mode != options::ConsoleMode::docked;
}

app::WindowState window_state() {
    const display::WindowInput& window = display::display_input();
    // Minimised is tested before focus, so a minimised window is reported as such whatever the
    // focus flag says.
    if (window.is_minimised())
        return app::WindowState::minimised;
    return window.has_focus() ? app::WindowState::focused : app::WindowState::unfocused;
}

constexpr app::Hooks app_hooks{
    .is_handheld = is_handheld,
    .account_is_open_user = account::account_is_open_user,
    .window_state = window_state,
    .language_setting = [] { return options::gfx_options_get().language; },
    .show_error_box = display::show_error_box,
};

constexpr os::Hooks os_hooks{
    .display_use_performance_cores = display::display_use_performance_cores,
    .hitch_set_thread_context = [](Ctx* c) { display::hitch_set_thread_context(c); },
    .nvn_frame_number = frame_number,
    .nvn_present_thread_id = present_thread_id,
    .l1_trace_active = display::l1_trace_active,
    .l1_trace_ms = display::l1_trace_ms,
};

// The cast carries the number of the style over unchanged, so fs::PromptStyle has to number the
// styles as the input service does.
constexpr fs::Hooks fs_hooks{
    .pad_prompt_style = [] { return static_cast<fs::PromptStyle>(input::pad_prompt_style()); },
    .pad_faces_by_label = input::pad_faces_by_label,
    .achievements_save_loaded = achievements::achievements_save_loaded,
};

// The settings panel reads player 1 as menus do, and hands controllers.ini's changes to input.
void install_panel() {
    // The two paths are read now, while the lambdas run later and fetch game_hid() afresh each
    // time. install_services calls this before hid_install, so game_hid() has to be usable by
    // then.
    display::pcmenu_install({
        .graphics_ini = options::gfx_options_path(),
        .controllers_ini = input::game_hid().config().path(),
        .read_menu_input =
            [] {
                input::Hid& hid = input::game_hid();
                // The swap setting is looked up at each read, so a change to it applies from the
                // next read on.
                const input::Controls controls =
                    hid.hid_read_menu_input(hid.prompts().pad_swap_confirm_active());
                return display::MenuInput{controls.buttons, controls.left.x, controls.left.y};
            },
        .first_key_name =
            [] {
                const input::Key key = input::game_hid().hid_first_key_down();
                // No key held becomes an empty string, which the panel can tell apart from a
                // label.
                return key == input::key::none ? std::string() : input::pad_key_label(key);
            },
        .controllers_changed = [] { input::game_hid().config().reload_if_changed(); },
    });
}

// Handed to nn_mem_install as a callback, since the heap's bounds come from the memory service.
// The range is set before the watches are configured from its base.
void watch_heap(memory::HeapBounds heap) {
    diagnostics::watch_set_heap_range(heap.base, heap.size);
    diagnostics::watch_configure(heap.base);
}

void close_window() {
    // The device may be null, for the window can close before there is one. If there is one, its
    // renderer hears of the closing before the game is asked to leave.
    if (gfx::Device* device = graphics_device())
        device->renderer().window_closed();
    // The game gets the chance to end by itself. If the request cannot be posted, the process ends
    // here, with its exit reports.
    if (!app::oe_post_exit_request())
        core::runtime_exit(core::exit_normal);
}

// The self-test comes after the three installs because it exercises what they set up. Its result
// becomes the exit code, so start-up goes no further when it is asked for.
void install_cxx() {
    cxx::nncxxrt_stream_install(sdk_image::sdklift_symbol);
    cxx::nncxxrt_install();
    cxx::unwind_install(exported_eh_bind());
    diagnostics::audit_write_unhandled();
    if (env::is_set("KS_CXXRT_SELFTEST"))
        core::exit_without_reports(diagnostics::cxxrt_selftest());
}

void register_sdk_unwind_tables() {
    // Nothing is registered when the image is not mapped. A failed registration is noted in the
    // trace and start-up continues.
    if (sdk_image::sdklift_is_mapped() &&
        !cxx::unwind_register_module(core::sdk_image_base,
                                     core::game_library().layout.sdk_image_span))
        core::trace_printf("sdklift: the exception tables of the SDK image were not found\n");
}

std::string hitch_report() {
    return display::hitch_is_on() ? cxx::nncxxrt_readable_stats() + display::hitch_report() : "";
}

void run_sdk_selftest_if_asked() {
    constexpr diagnostics::SelfTest tests[] = {
        diagnostics::libc_selftest,
        fs::fsdir_selftest,
        fs::fs_selftest,
        app::bcat_selftest,
        input::hid_sixaxis_selftest,
        nvn_selftest,
        time::tz_selftest,
        diagnostics::image_protection_selftest,
    };
    constexpr diagnostics::SelfTest nvn_tests[] = {nvn_selftest};
    if (env::is_set("KS_SDK_SELFTEST"))
        core::exit_without_reports(diagnostics::sdk_selftest(tests, nvn_tests));
}

}  // namespace

void provide_imported_data() {
    provide_sdk_data();
    cxx::nncxxrt_build_type_info();
    libc::nnlibc2_init_stdio();
}

void install_services(const Path& main_elf) {
    // This comes first, so a name that guest_libc_install or nnlibc2_install also provides ends up
    // with the later one.
    libc::boot_libc_install();
    app::sdk_basic_install(app_hooks);
    os::libcxx_install();
    os::nn_os_install(os_hooks);
    install_graphics();
    fs::fs_install(fs_hooks);
    // The function is passed, not its result, because program_switch_read runs further down.
    account::account_install(app::program_switch_has_launch_parameter);
    net::nifm_install();
    libc::guest_libc_install();
    libc::nnlibc2_install();
    time::nn_time_install();
    attach_exported_rebinding();
    install_panel();
    input::hid_install({.pcmenu_check_open = display::pcmenu_check_open,
                        .nvn_shot_step_request = request_step_shot});
    // Placed before movie_install, so that names which both provide go to the latter.
    movie::movie_placeholder_install();
    app::nnmisc_install(
        {libc::jump_handlers(), account::friends_fallback_handlers(), net::byte_order_handlers()});
    audio::audio_install(audio::Settings::from_environment(own_program_path()));
    movie::movie_install({.hid_seq_note_name = input::hid_seq_note_name});
    install_cxx();
    memory::nn_mem_install(watch_heap);
    app::sdk_misc_install();
    app::program_switch_read();
    fs::fsdir_install();
    sdk_image::sdklift_install(exported_sdk_code(),
                               sdk_image::Settings::from_environment(main_elf));
    // Has to follow sdklift_install, since it asks whether the image is mapped.
    register_sdk_unwind_tables();
    net::nnsvc_install();
    account::online_services_install();
    app::glslc_install();

    // Runs after the last install above, when the names still unbound are those that no service
    // took. The self-test follows, ahead of display_init, so a test run ends without reaching the
    // display.
    diagnostics::audit_write_unbound();
    run_sdk_selftest_if_asked();
    diagnostics::audit_check_imports();

    display::display_init(close_window);
    achievements::achievements_init(exported_presence());
}

void add_exit_reports() {
    core::add_exit_report({diagnostics::audit_write_counts});
    core::add_exit_report({.text = core::imports_report, .also_in_trace = true});
    core::add_exit_report({.text = core::hostfn_report, .also_in_trace = true});
    core::add_exit_report({device_queries_report});
    core::add_exit_report({display::display_report});
    core::add_exit_report({graphics_exit_report});
    core::add_exit_report({hitch_report});
    core::add_exit_report({audio::audio_report});
    core::add_exit_report({input::hid_synth_pad_report});
    core::add_exit_report({cxx::unwind_report});
    core::add_exit_report({os::os_thread_log_report});
}

void shut_down_services() { achievements::achievements_shutdown(); }

}  // namespace ks::boot
