#include "setup/dump_steps.h"

#include <algorithm>

#include "base/config_folder.h"
#include "mods/apply.h"
#include "setup/earlier_dump.h"
#include "setup/place_folder.h"
#include "setup/verify.h"

namespace ks::setup {
namespace {

constexpr std::size_t differences_shown = 10;

Path manifest_path(const Context& context) {
    const std::string suffix =
        context.program == 0 ? "" : fmt::format("_program{}", context.program);
    return util::game_folder(context.repo) / fmt::format("dump_manifest{}.json", suffix);
}

// Why the dump is not known to be the supported version; empty when it is.
Result<std::string> doubt_about(const Context& context, const DumpFiles& files,
                                const util::LineSink& log) {
    const Path manifest = manifest_path(context);
    if (!is_file(manifest))
        return fmt::format("there is no {} to compare the dump with",
                           manifest.lexically_relative(context.repo));

    const std::vector<std::string> differences = KS_TRY(compare_with_manifest(files, manifest));
    for (std::size_t i = 0; i < differences.size(); ++i) {
        log(differences[i]);
        if (i < differences_shown)
            context.say("  " + differences[i]);
    }
    if (differences.empty())
        return "";
    return fmt::format("the dump differs from the supported version in {} place(s)",
                       differences.size());
}

// Whether the dump's files, or some of them, lie in targets. Another dump may have appeared in the
// folder that one was moved from: that one is whole, and is not what the move left.
bool lies_in_targets(const Context& context, const State& state) {
    const Path& targets = context.dirs.targets;
    if (context.dump != moved_dump(targets))  // it may have been deleted since it was copied
        return context.dump == path_of(state.dump) &&
               exefs_dir(context.dump, targets) == context.exefs();
    const Result<DumpFiles> merged = list_dump(context.dump, targets);
    return same_place(context.dump, targets) || !list_dump(context.dump, std::nullopt) ||
           (merged && dump_fingerprint(*merged) == state.dump_fp);
}

// Makes these files the ones that the later steps stand for.
void adopt_dump(const Context& context, const DumpFiles& files, State& state) {
    const std::string fingerprint = dump_fingerprint(files);
    if (path_of(state.dump) != context.dump || state.dump_fp != fingerprint)
        state.forget_from(Step::convert);
    state.dump = text_of(context.dump);
    state.dump_fp = fingerprint;
}

Path elf_name(std::string_view executable) { return fmt::format("{}.elf", executable); }

// A dump's own file with the name of a converted executable stays where it is: in targets it would
// be overwritten.
Result<> place_dump(const Context& context, const util::LineSink& log) {
    const Placing placing = context.options.move_dump ? Placing::move : Placing::copy;
    std::set<Path> elf_names;
    for (const char* name : executables)
        elf_names.insert(elf_name(name));

    for (const Path part : dump_parts) {
        const std::string report =
            KS_TRY(place_folder(context.dirs.targets / part, context.dump / part, placing,
                                part == "exefs" ? elf_names : std::set<Path>()));
        const std::string line = fmt::format("  targets/{}: {}", part, report);
        log(line);
        context.say(line);
    }
    return {};
}

// By rename: the old file may be a hard link into the dump.
Result<> write_elf(const Context& context, std::string_view executable, ByteView elf_file) {
    const Path path = context.exefs() / elf_name(executable);
    return about(path, replace_file(path, elf_file));
}

}  // namespace

Result<DumpFiles> dump_files(const Context& context, const State& state) {
    if (context.dump.empty())
        return fail("no dump yet: name its folder with --dump");
    return list_dump(context.dump, lies_in_targets(context, state)
                                       ? std::optional(context.dirs.targets)
                                       : std::nullopt);
}

Result<> verify_step(const Context& context, State& state, const util::LineSink& log) {
    const DumpFiles files = KS_TRY(dump_files(context, state));
    log(fmt::format("{}: {} files", context.dump, files.size()));
    for (const char* name : executables) {
        KS_TRY(convert_executable(files.at(fmt::format("exefs/{}", name))));
        log(fmt::format("exefs/{}: sound", name));
    }

    if (const std::string doubt = KS_TRY(doubt_about(context, files, log)); !doubt.empty()) {
        if (!context.options.accept_modified)
            return fail("{}; --accept-modified builds it anyway", doubt);
        log("warning: " + doubt);
        context.say(fmt::format("warning: {}; building it anyway", doubt));
    }
    adopt_dump(context, files, state);
    return {};
}

Result<> convert_step(const Context& context, State& state, const util::LineSink& log) {
    const Path& targets = context.dirs.targets;
    const DumpFiles files = KS_TRY(dump_files(context, state));
    const auto is_in_targets = [&](const char* part) {
        return same_place(context.dump / part, targets / part);
    };
    const bool is_own_folder = std::ranges::any_of(dump_parts, is_in_targets);
    if (!moved_dump(targets).empty() && !is_own_folder && !lies_in_targets(context, state))
        KS_TRY(set_moved_dump_aside(targets, context.say));
    KS_TRY(clear_for(files, targets, context.say));

    // Both records are made before the first file moves, so that an interrupted move is recognised.
    adopt_dump(context, files, state);
    state.mods_fp.clear();  // main.elf is about to lose its patches
    KS_TRY(save_state(context.dirs.build, state));
    if (context.options.move_dump || same_place(context.dump, targets))
        KS_TRY(record_moved_dump(targets, context.dump));

    KS_TRY(place_dump(context, log));
    for (const char* name : executables)
        KS_TRY(write_elf(context, name, KS_TRY(convert_executable(context.exefs() / name))));
    return {};
}

Result<> mods_step(const Context& context, State& state, const util::LineSink& log) {
    const Path main = context.exefs() / "main";
    const ModSettings settings = read_settings(config_folder(context.repo) / "mods.ini");
    const auto mods = KS_TRY(pchtxt::list_mods(context.mods_folder, main, settings));
    for (const pchtxt::ListedMod& mod : mods) {
        for (const pchtxt::ListedFile& file : mod.files) {
            if (mod.on && file.on && !file.skipped.empty())
                context.say(fmt::format("  {} skipped: {}", file.name, file.skipped));
        }
    }

    const pchtxt::CollectedPatches patches = KS_TRY(pchtxt::collect_mods(mods));
    Bytes elf_file = KS_TRY(convert_executable(main));
    if (const std::size_t patched = KS_TRY(pchtxt::apply_mods(elf_file, patches, log)))
        context.say(fmt::format("  {} patch(es), {} bytes patched", patches.size(), patched));

    // Saved before main.elf changes, or a killed run would keep a game built from other patches.
    if (const std::string fingerprint = pchtxt::fingerprint(patches);
        fingerprint != state.mods_fp) {
        state.forget_from(Step::tables);
        state.mods_fp = fingerprint;
        KS_TRY(save_state(context.dirs.build, state));
    }
    state.mods_dir = text_of(context.mods_folder);
    return write_elf(context, "main", elf_file);
}

}  // namespace ks::setup
