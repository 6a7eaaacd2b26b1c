/*
 * Carries out a setup run: run reads the options, finds the Kestrel folder, takes the lock and
 * loads the state that the last run saved. From these context_for settles the folders and the
 * compiler, and forget_stale_steps drops from the state what can no longer be relied on. run_steps
 * then performs the steps that are due, in their fixed order, or say_status lists them. The state
 * is saved before and after each step, so a later run can go on from where this one stopped. The
 * result is 0, or one code for a failed step and another for a refused command line.
 */
#include "setup/setup.h"

#include <functional>

#include "base/hash.h"
#include "base/ini.h"
#include "base/text.h"
#include "compile/flags.h"
#include "compile/logged_step.h"
#include "compile/toolchain.h"
#include "link/link.h"
#include "link/prebuilt.h"
#include "link/products.h"
#include "setup/build_steps.h"
#include "setup/dump_steps.h"
#include "setup/earlier_dump.h"
#include "setup/start_line.h"
#include "util/console.h"
#include "util/stopwatch.h"
#include "util/target.h"

namespace ks::setup {
namespace {

constexpr int step_failed = 1, bad_option = 2;

Result<Path> kestrel_folder(const Options& options) {
    const Path repo = options.repo ? *options.repo : KS_TRY(util::repo_arg({}));
    if (!is_folder(util::game_folder(repo)))
        return fail("{} is not the Kestrel folder: run the tool there, or name it with --repo",
                    repo);
    return repo;
}

// Two runs at once would move and overwrite each other's files. A folder that cannot be written to
// is left for the first step to report.
File wait_for_other_runs(const Path& build_folder) {
    // The result is ignored here, since a step that fails to write says so in its own words.
    std::ignore = make_folders(build_folder);
    File lock = File::create(build_folder / "setup.lock").value_or(File());
    if (!lock.try_lock()) {
        util::print_line("waiting for another setup in this folder to end");
        std::ignore = lock.lock();
    }
    // The caller keeps this file until its run ends, and the lock with it.
    return lock;
}

// The last run's mods folder is gone when the Kestrel folder was moved with its mods.
Context context_for(const Options& options, const Path& repo, std::uint32_t program,
                    const State& state) {
    // For the dump and the mods, an option of this run comes before what the state remembers. If
    // the state names no dump, the record in targets is read, so a moved dump is still found after
    // the build folder was deleted.
    const util::BuildDirs dirs(repo, program);
    const Path default_mods = repo / "mods";
    return {
        .options = options,
        .repo = repo,
        .program = program,
        .dirs = dirs,
        .dump = options.dump.value_or(state.dump.empty() ? moved_dump(dirs.targets)
                                                         : path_of(state.dump)),
        .mods_folder = options.mods.value_or(
            is_folder(path_of(state.mods_dir)) ? path_of(state.mods_dir) : default_mods),
        .tool = {.clang = options.llvm
                              ? text_of(*options.llvm / fmt::format("bin/clang{}", program_suffix))
                              : compile::find_clang(repo),
                 .target = util::own_target()},
        .say = util::print_line,
    };
}

// The tool stands for its own sources: what counts is the program that runs, not what it will be.
std::string source_fingerprint(const Path& repo) {
    std::vector<std::string> names = link::runtime_sources(repo);
    const Path lists = util::game_folder("") / "lifter";
    for (const Path& name : list_files(repo / lists).value_or(std::vector<Path>()))
        names.push_back(generic_text_of(lists / name));
    // The processor's level is part of the fingerprint, so a build made for one is not taken as
    // done on another. Level 3 with fma ends the text in "-v3-fma".
    const auto processor = target::Processor::current();
    return fmt::format("{}-{}-v{}{}", link::source_hash(repo, names),
                       sha256_file(own_program_path()).value_or(""), processor.level,
                       processor.fma ? "-fma" : "");
}

// Gives an empty path if the file or the entry is missing, which convert_lost accepts.
Path romfs_probe(const Path& repo) {
    const std::string text = read_text(util::game_folder(repo) / "setup.ini").value_or("");
    return ini::find(ini::parse(text), "", "romfs_probe").value_or("");
}

// Once the game is linked, the files that it was made from may go.
bool products_lost(const Context& context, const State& state) {
    const Path& build = context.dirs.build;
    if (state.done.contains(Step::link)) {
        const link::Products products = link::products_of(context.tool.target);
        return !is_file(build / products.game_library) || !is_file(build / products.host) ||
               !is_file(build / products.program);
    }
    // The folder of a step that is not done is not expected yet, so its absence is no loss.
    const auto lost = [&](Step step, const Path& folder) {
        return state.done.contains(step) && !is_folder(folder);
    };
    return lost(Step::tables, context.dirs.gen) || lost(Step::lift, build / "gen_eh") ||
           lost(Step::compile, build / "obj");
}

// Drops the steps whose inputs have changed or whose products have gone. Another dump drops the
// later ones only once it has passed `verify`, so that naming a wrong folder costs nothing.
void forget_stale_steps(const Context& context, State& state) {
    // A dump that cannot be listed counts as changed. The verify step lists it again and reports
    // the reason.
    const Result<DumpFiles> files = dump_files(context, state);
    if (context.dump != state.dump || !files || dump_fingerprint(*files) != state.dump_fp)
        state.done.erase(Step::verify);
    // The order of these checks does not matter, as each can only drop steps.
    if (convert_lost(context.dirs.targets, romfs_probe(context.repo)))
        state.forget_from(Step::convert);

    const std::string sources = source_fingerprint(context.repo);
    // The exchange stands first so that it always runs: the new fingerprint must be stored even if
    // products are lost too. With --status the state is not saved, so what is forgotten here has
    // no effect on later runs.
    if (std::exchange(state.source_fp, sources) != sources || products_lost(context, state))
        state.forget_from(Step::tables);
    if (context.options.from)
        state.forget_from(*context.options.from);
}

// With --only, the named steps run even if they are done, and no others run even if they are not.
// Otherwise deps and mods run each time; mods_step compares the patches itself and drops the later
// steps only if those have changed.
bool is_due(Step step, const Options& options, const State& state) {
    if (!options.only.empty())
        return options.only.contains(step);
    return step == Step::deps || step == Step::mods || !state.done.contains(step);
}

// For the steps whose errors say all that the player needs, without a quote from the log.
template <class Work>
Result<> run_with_plain_error(Step step, const Context& context, Work work) {
    // The step's own result is kept aside because run_logged_step returns an error with the log
    // quoted. If the step succeeded, the result of the logging is returned, so a failure there is
    // not lost.
    Result<> outcome;
    const Result<> logged =
        compile::run_logged_step(name_of(step), context.log_folder(),
                                 [&](const util::LineSink& log) { return outcome = work(log); });
    return outcome ? logged : outcome;
}

Result<> perform(Step step, const Context& context, State& state) {
    const auto quoting_log = [&](auto work) {
        return compile::run_logged_step(name_of(step), context.log_folder(),
                                        std::bind_front(work, std::cref(context)));
    };
    // bind_front copies its arguments, so the state is passed through std::ref. Otherwise the step
    // would change a copy, and its fingerprints would not reach the saved state.
    const auto on_state = [&](auto work) {
        return run_with_plain_error(step, context,
                                    std::bind_front(work, std::cref(context), std::ref(state)));
    };
    switch (step) {
    case Step::deps:
        return run_with_plain_error(step, context, std::bind_front(deps_step, std::cref(context)));
    case Step::verify: return on_state(verify_step);
    case Step::convert: return on_state(convert_step);
    case Step::mods: return on_state(mods_step);
    case Step::tables: return quoting_log(tables_step);
    case Step::lift: return quoting_log(lift_step);
    case Step::compile: return quoting_log(compile_step);
    // link_step is given the log folder itself, so it is not wrapped like the others. It returns a
    // text to show.
    case Step::link:
        context.say(KS_TRY(
            link::link_step(context.repo, context.program, context.tool, context.log_folder())));
        return {};
    case Step::check: return quoting_log(check_step);
    }
    std::unreachable();
}

// What a step is about to overwrite stops counting as done first, in case the run is killed.
Result<double> run_step(Step step, const Context& context, State& state) {
    state.done.erase(step);
    // These steps rewrite what the later ones build on: running lift also drops compile, link and
    // check, but not tables. verify and mods are left out because they drop later steps
    // themselves, and only when their input has changed.
    if (step == Step::convert || step >= Step::tables)
        state.forget_from(step);
    KS_TRY(save_state(context.dirs.build, state));

    const util::Stopwatch clock;
    // On failure this returns before the step is marked as done. The state on disk already lacks
    // it, so the next run takes it up again.
    KS_TRY(perform(step, context, state));
    // The seconds serve as the mark that the step is done, and --status shows them.
    state.done[step] = clock.seconds();
    KS_TRY(save_state(context.dirs.build, state));
    return state.done[step];
}

void say_status(const Context& context, const State& state) {
    context.say(fmt::format("dump: {}", context.dump.empty() ? "none yet" : context.dump));
    context.say(fmt::format("mods: {}", context.mods_folder));
    for (const std::string_view name : step_names) {
        // The names come from the list that step_named searches, so the result is used without a
        // test.
        const auto done = state.done.find(*step_named(name));
        context.say(fmt::format(
            "  {:8} {}", name,
            done == state.done.end() ? "to do" : "done  " + compile::step_time(done->second)));
    }
}

void say_how_to_start(const Context& context) {
    const Path run_folder = context.dirs.build / "run";
    std::ignore = make_folders(run_folder);
    context.say(
        start_line(context.tool.target, {.run_folder = run_folder,
                                         .program = link::products_of(context.tool.target).program,
                                         .romfs = context.dirs.targets / "romfs",
                                         .mods = context.mods_folder,
                                         .main_elf = context.exefs() / "main.elf",
                                         .program_index = context.program}));
}

// A launcher counts the files of the compile step from the size that its log has when it reads the
// step's first line. An older log must be gone by then, not just when the step opens it.
void empty_log(const Context& context, Step step) {
    const Path log = context.log_folder() / fmt::format("{}.log", name_of(step));
    // A log that does not exist is not created, and a failure to empty one does not stop the step.
    if (is_file(log))
        std::ignore = write_text(log, "");
}

int run_steps(const Context& context, State& state) {
    const util::Stopwatch clock;
    for (std::size_t index = 0; index < step_names.size(); ++index) {
        // Asked anew before each step, because a step can make later ones due: if mods finds other
        // patches, a finished tables step runs again in this same run.
        if (!is_due(Step(index), context.options, state))
            continue;
        // The count shown starts at one: mods has index 3 and is shown as "[4/9] mods".
        const std::string heading =
            fmt::format("[{}/{}] {}", index + 1, step_names.size(), step_names[index]);
        empty_log(context, Step(index));
        context.say(heading + " ...");
        const Result<double> seconds = run_step(Step(index), context, state);
        if (!seconds) {
            context.say(fmt::format("{}: FAILED\n{}", heading, seconds.error()));
            // The later steps use what this one makes, so the run ends here. The steps that
            // finished before it stay marked in the saved state.
            return step_failed;
        }
        context.say(fmt::format("{}: ok  {}", heading, compile::step_time(*seconds)));
    }
    context.say(fmt::format("setup: {} this run", compile::step_time(clock.seconds())));
    // Counts the steps done in earlier runs too, so a run with --only shows the start line if it
    // completes the set.
    if (state.done.size() == step_names.size())
        say_how_to_start(context);
    return 0;
}

int refuse(std::string_view error) {
    util::write_error(fmt::format("{}\nksbuild setup: error: {}\n", usage_text(), error));
    return bad_option;
}

}  // namespace

int run(const util::Arguments& arguments, std::uint32_t program) {
    const Result<Options> options = parse_options(arguments);
    if (!options)
        return refuse(options.error());
    // Handled before the folder is looked for, so that help can be had from anywhere.
    if (options->help) {
        util::print_line(fmt::format("{}\n{}", usage_text(), help_text()));
        return 0;
    }
    const Result<Path> repo = kestrel_folder(*options);
    if (!repo)
        return refuse(repo.error());
    // A wrong mods folder is refused before the state is touched. A wrong dump folder is left for
    // the verify step to report.
    if (options->mods && !is_folder(*options->mods))
        return refuse(fmt::format("argument --mods: {} is not a folder", *options->mods));

    const Path build_folder = util::BuildDirs(*repo, program).build;
    // A status request changes nothing, so it neither takes the lock nor waits for a running
    // setup.
    const File lock = options->status ? File() : wait_for_other_runs(build_folder);
    // Loaded after the lock is held, because the run that was waited for may have saved a newer
    // state.
    State state = load_state(build_folder);
    const Context context = context_for(*options, *repo, program, state);
    forget_stale_steps(context, state);
    if (!options->status)
        return run_steps(context, state);
    say_status(context, state);
    return 0;
}

}  // namespace ks::setup
