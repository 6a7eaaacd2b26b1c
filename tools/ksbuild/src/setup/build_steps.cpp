#include "setup/build_steps.h"

#include "base/env.h"
#include "base/text.h"
#include "compile/compile.h"
#include "games/orrin/ksbuild/fps_counters.h"
#include "games/orrin/ksbuild/post_lift.h"
#include "lifter/fps/patch.h"
#include "lifter/lift.h"
#include "link/clang_runs.h"
#include "link/products.h"
#include "tables/tables.h"

namespace ks::setup {
namespace {

using namespace std::chrono_literals;

constexpr auto probe_limit = 120s, check_limit = 60s;

RunOutput run_logged(const Command& command, TimeLimit limit, const util::LineSink& log) {
    log(fmt::format("$ {} {}", command.program, fmt::join(command.arguments, " ")));
    RunOutput run = run_captured(command, limit);
    for (const std::string_view line : split_lines(run.text))
        log(line);
    return run;
}

}  // namespace

// A library as the game's is made: without a C library, so on Windows with its own entry point.
Result<> deps_step(const Context& context, const util::LineSink& log) {
    const TempFolder work = KS_TRY(TempFolder::create("ksprobe_"));
    const bool windows = context.tool.target == util::Target::windows;
    const Path source = work / "probe.c", object = work / "probe.o";
    const Path library = work / (windows ? "probe.dll" : "probe.so");
    constexpr std::string_view probe = "int probe(int x) { return x + 1; }\n";
    constexpr std::string_view entry_point =
        "int __stdcall DllMainCRTStartup(void* m, unsigned long r, void* p) { return 1; }\n";
    KS_TRY(
        about(source, write_text(source, fmt::format("{}{}", probe, windows ? entry_point : ""))));

    Command compile = link::clang_command(context.tool).add("-O2");
    if (!windows)
        compile.add("-fPIC");
    compile.add("-c", source, "-o", object);
    const std::pair<std::string_view, Command> probes[] = {
        {"clang", compile},
        {"lld", link::clang_command(context.tool)
                    .add("-shared", "-nostdlib", "-fuse-ld=lld", object, "-o", library)},
    };
    for (const auto& [program, command] : probes) {
        if (const RunOutput run = run_logged(command, probe_limit, log); !run.ok()) {
            return fail(
                "{}\n{} does not work: install clang and lld 19 or later (scripts/deps does; on "
                "Debian they are clang-19 and lld-19), or name their folder with --llvm",
                trim(run.text), program);
        }
    }
    return {};
}

Result<> tables_step(const Context& context, const util::LineSink& log) {
    return tables::run(context.repo, context.program, log);
}

Result<> lift_step(const Context& context, const util::LineSink& log) {
    const Path main = context.exefs() / "main.elf";
    lifter::Image image = KS_TRY(lifter::load_image(KS_TRY(about(main, read_file(main)))));
    lifter::fps::counter_sites(image, KS_TRY(game::fps_counters()));
    const Path folder = context.dirs.build / "gen_eh";
    KS_TRY(lifter::eh::lift(image, folder, log));
    return image.big ? game::post_lift(folder, log) : Result<>();
}

Result<> compile_step(const Context& context, const util::LineSink& log) {
    const unsigned jobs = context.options.jobs.value_or(compile::default_jobs());
    return compile::run(context.repo, context.tool,
                        {.program = context.program,
                         .jobs = jobs,
                         .register_locals = !context.options.registers_in_context},
                        log);
}

// In a folder of its own, so that the self-test touches neither the player's settings nor saves.
Result<> check_step(const Context& context, const util::LineSink& log) {
    const TempFolder work = KS_TRY(TempFolder::create("kscheck_"));
    Command game{
        .program = text_of(context.dirs.build / link::products_of(context.tool.target).program),
        .arguments = {text_of(context.exefs() / "main.elf")},
        .folder = work.path(),
    };
    compile::tool_env_vars(game);
    // The zone files that the game will read are the ones its self-test checks.
    if (const std::optional<std::string> zones = env::non_empty("KS_TZDIR"))
        game.environment["KS_TZDIR"] = *zones;
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"KS_SDK_SELFTEST", "1"},
             {"KS_ROMFS", text_of(context.dirs.targets / "romfs")},
             {"KS_DATA", text_of(work.path())},
             {"KS_USERDATA", text_of(work / "userdata")},
             {"SDL_VIDEO_DRIVER", "offscreen"},
             {"SDL_AUDIO_DRIVER", "dummy"},
         })
        game.environment[name] = value;

    const RunOutput run = run_logged(game, check_limit, log);
    if (!run.finished)
        return fail("the game's self-test did not end within {} seconds", check_limit.count());
    if (!run.text.contains("image mapped"))
        return fail("the game did not map its image");
    if (!run.ok() || !run.text.contains("SDK self-test: 0 failure(s)"))
        return fail("the game's self-test failed (exit code {})", run.code);
    return {};
}

}  // namespace ks::setup
