/*
 * Takes the process from a bound library to its end. prepare_host loads the image and starts the
 * services, then run_game builds the guest main thread, starts it on a host thread of its own and
 * waits. When nnMain returns, the services are shut down and the process ends; when the time limit
 * runs out first, stop_at_time_limit prints where the guest stands and ends it from there.
 * Everything that must precede guest code belongs in prepare_host.
 */
#include "boot/run_game.h"

#include <cstdlib>
#include <optional>

#include "base/env.h"
#include "boot/game_exports.h"
#include "boot/graphics.h"
#include "boot/main_thread.h"
#include "boot/program_meta.h"
#include "boot/services.h"
#include "core/dispatch.h"
#include "core/exit.h"
#include "core/loader.h"
#include "diagnostics/audit.h"
#include "diagnostics/code_prefetch.h"
#include "diagnostics/import_watch.h"
#include "diagnostics/indirect_calls.h"
#include "diagnostics/main_thread.h"
#include "diagnostics/thread_profiler.h"
#include "diagnostics/time_limit.h"
#include "options/gfx_options.h"

namespace ks::boot {
namespace {

using core::console_write;
using platform::Thread;

// Lifted code needs a host frame for each guest frame, and larger ones.
constexpr std::size_t main_host_stack_size = std::size_t{1} << 30;

// For failures during the start: prints the error and ends with the caller's code, without the
// exit reports. Only a good result reaches the last line.
template <class T>
T or_exit(core::ExitCode code, Result<T> result) {
    if (!result) {
        fmt::print(stderr, "{}\n", result.error());
        core::exit_without_reports(code);
    }
    return *std::move(result);
}

// The game runs as well without these threads.
void in_background(std::string name, std::move_only_function<void()> work) {
    // A detached thread is never joined, so the work must hold what it needs by value or use
    // things that last as long as the process.
    if (Result<Thread> thread = Thread::start({.name = std::move(name)}, std::move(work)))
        thread->detach();
}

// `aspect = wide` tells the game, its heap and the renderer's wide-screen rules of the window's
// shape, as VANTORS_ASPECT does (which wins when set). Before any other thread starts.
void adopt_wide_aspect(const options::gfx_options& options) {
    if (env::is_set("VANTORS_ASPECT"))
        return;
    // Written with seven decimals: 21:9 becomes 2.3333333.
    if (const std::optional<double> aspect = options::wide_aspect(options))
        env::set("VANTORS_ASPECT", fmt::format("{:.7f}", *aspect));
}

void prepare_host(const Path& main_elf) {
    adopt_wide_aspect(options::gfx_options_get());
    // Unreadable meta data is no error here and just leaves the name empty. main_stack_size reads
    // the file again and reports the failure, unless KS_MAIN_STACK makes the file unnecessary.
    if (const Result<ProgramMeta> meta =
            parse_program_meta(read_file(main_elf.parent_path() / "main.npdm").value_or(Bytes())))
        note_program_name(meta->name);
    add_exit_reports();
    diagnostics::audit_begin(diagnostics::AuditSettings::from_environment());
    provide_imported_data();
    or_exit(core::exit_startup_failed,
            core::image_load(main_elf, path_of(env::text("KS_TRACE").value_or("boot_trace.txt"))));
    // On by default: an unset variable gives an empty optional, which is not equal to 0. Only an
    // explicit 0 turns the prefetch off.
    if (env::integer("KS_CODE_PREFETCH") != 0)
        in_background("code prefetch", diagnostics::prefetch_lifted_code);
    install_services(main_elf);

    diagnostics::indirect_calls_start(diagnostics::IndirectCallSettings::from_environment());
    // With shortcuts the library answers indirect calls itself, and a hook on them would miss
    // those calls, so a hook keeps the shortcuts off. No guest thread has been started yet, as
    // enable_call_shortcuts demands.
    if (!core::dispatch_settings().on_indirect_call)
        enable_call_shortcuts();
    // Passes the function and not its value, so the watch can ask for the current frame later.
    if (const auto part = env::non_empty("KS_IMPORT_WATCH"))
        diagnostics::import_watch_start(*part, frame_number);
}

// Both profilers are off unless asked for: an unset KS_PROF is parsed as empty text, which is
// meant to give no window. They copy `main`, whose context pointer stays good because run_game
// never returns.
void start_profilers(diagnostics::RunningThread main) {
    if (const auto window = diagnostics::TimeWindow::parse(env::text("KS_PROF").value_or("")))
        in_background("profiler", [=] { console_write(profile_main_thread(main, *window)); });
    if (const auto request = env::non_empty("KS_PROF15")) {
        in_background("thread profiler", [=] {
            diagnostics::profile_all_threads(*request, {os::os_thread_name_by_tid, frame_number});
        });
    }
}

// Nothing here stops the guest threads first, so the reports may show slightly different moments.
// The process ends directly, without shut_down_services.
[[noreturn]] void stop_at_time_limit(int seconds, diagnostics::RunningThread main,
                                     os::GuestStack stack) {
    core::buffered_printf(
        "\nstill running after %d s with %d guest thread(s) started: stopping here.\n", seconds,
        os::os_thread_count());
    core::trace_printf("=== stopped by the time limit after %d s\n", seconds);
    console_write(diagnostics::main_stack_report(stack.base, stack.size));
    console_write(diagnostics::whereabouts_report(main));
    console_write(os::os_threads_report());
    console_write(diagnostics::icall_report(main.context));
    console_write(diagnostics::chain_report());
    core::runtime_exit(core::exit_normal);
}

}  // namespace

// `game` lives in this frame while the guest thread uses it by reference. That holds because every
// path ends the process instead of returning. Unusable meta data ends with exit_missing_input, the
// other failures with exit_startup_failed.
void run_game(const Path& main_elf, int time_limit) {
    prepare_host(main_elf);
    const MainThread::StackSize stack_size =
        or_exit(core::exit_missing_input, main_stack_size(main_elf));
    MainThread game = or_exit(core::exit_startup_failed, MainThread::create(stack_size));
    Thread thread =
        or_exit(core::exit_startup_failed,
                about("cannot start the guest main thread",
                      Thread::start({"guest main", main_host_stack_size}, [&] { game.run(); })));
    // Points into `game`, which must not be moved from here on.
    const diagnostics::RunningThread running{&game.context(), thread.id()};
    start_profilers(running);

    const auto wait = [&](std::chrono::milliseconds time) { return thread.join_for(time); };
    // A limit of 0 or less means none. The command line gives 0 both for a missing number and for
    // text that atoi cannot read.
    if (time_limit <= 0)
        thread.join();
    else if (!diagnostics::wait_within_limit(std::chrono::seconds(time_limit), wait,
                                             shader_hold_ms))
        stop_at_time_limit(time_limit, running, game.stack());

    // Reached only when nnMain has returned, so the guest main thread no longer uses the services.
    shut_down_services();
    // The reports are those of any other end: the imports, the display's and the renderer's.
    console_write("\nnnMain returned.\n");
    core::runtime_exit(core::exit_normal);
}

}  // namespace ks::boot
