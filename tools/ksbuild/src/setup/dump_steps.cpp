#include "setup/dump_steps.h"

#include "base/config_folder.h"
#include "mods/apply.h"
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

// Targets holds the only copy of a dump that was moved there, so another dump must not replace it.
Result<> set_moved_dump_aside(const Context& context, State& state) {
    Path aside;
    for (int number = 1; aside.empty() || is_folder(aside); ++number)
        aside = context.dirs.targets / fmt::format("earlier_dump_{}", number);
    KS_TRY(about(aside, make_folders(aside)));
    for (const char* part : dump_parts) {
        if (is_folder(context.dirs.targets / part))
            KS_TRY(about(aside / part, rename_file(context.dirs.targets / part, aside / part)));
    }
    context.say(
        fmt::format("  the files moved here from {} are now in {}", state.moved_dump, aside));
    state.moved_dump.clear();
    return {};
}

// What an earlier dump left in targets would mix with this one's. A link is never followed: what
// lies behind it is not ours.
Result<> remove_strangers(const Path& targets, const Path& name, const DumpFiles& files) {
    const Path path = targets / name;
    if (!is_folder(path)) {
        const bool stays = !is_file(path) || files.contains(name) || is_converted_executable(name);
        return stays ? Result<>() : about(path, remove_file(path));
    }
    if (std::error_code ignored; !std::filesystem::is_symlink(path, ignored)) {
        for (const std::string& entry : KS_TRY(about(path, list_folder(path))))
            KS_TRY(remove_strangers(targets, name / entry, files));
    }
    return {};
}

// By rename: the old file may be a hard link into the dump.
Result<> write_elf(const Context& context, std::string_view executable, ByteView elf_file) {
    const Path path = context.exefs() / fmt::format("{}.elf", executable);
    return about(path, replace_file(path, elf_file));
}

}  // namespace

Result<DumpFiles> dump_files(const Context& context, const State& state) {
    if (context.dump.empty())
        return fail("no dump yet: name its folder with --dump");
    // The recorded dump may have been deleted since it was copied; a new one must be whole.
    const bool is_gone = context.dump == state.dump &&
                         exefs_dir(context.dump, context.dirs.targets) == context.exefs();
    const bool in_targets = is_gone || context.dump == state.moved_dump;
    return list_dump(context.dump, in_targets ? std::optional(context.dirs.targets) : std::nullopt);
}

Result<> verify_step(const Context& context, State& state, const util::LineSink& log) {
    const DumpFiles files = KS_TRY(dump_files(context, state));
    log(fmt::format("{}: {} files", context.dump, files.size()));
    for (const char* name : executables) {
        KS_TRY(convert_executable(files.at(Path("exefs") / name)));
        log(fmt::format("exefs/{}: sound", name));
    }

    if (const std::string doubt = KS_TRY(doubt_about(context, files, log)); !doubt.empty()) {
        if (!context.options.accept_modified)
            return fail("{}; --accept-modified builds it anyway", doubt);
        log("warning: " + doubt);
        context.say(fmt::format("warning: {}; building it anyway", doubt));
    }

    const std::string fingerprint = dump_fingerprint(files);
    if (state.dump != context.dump || state.dump_fp != fingerprint)
        state.forget_from(Step::convert);
    state.dump = context.dump;
    state.dump_fp = fingerprint;
    return {};
}

Result<> convert_step(const Context& context, State& state, const util::LineSink& log) {
    const Path& targets = context.dirs.targets;
    KS_TRY(dump_files(context, state));
    if (!state.moved_dump.empty() && context.dump != state.moved_dump &&
        !same_place(context.dump, targets))
        KS_TRY(set_moved_dump_aside(context, state));
    const DumpFiles files = KS_TRY(dump_files(context, state));
    for (const char* part : dump_parts)
        KS_TRY(remove_strangers(targets, part, files));

    // Saved before the first file moves, so that an interrupted move is recognised.
    if (context.options.move_dump || same_place(context.dump, targets))
        state.moved_dump = context.dump;
    KS_TRY(save_state(context.dirs.build, state));

    const Placing placing = context.options.move_dump ? Placing::move : Placing::copy;
    for (const char* part : dump_parts) {
        const std::string line =
            fmt::format("  targets/{}: {}", part,
                        KS_TRY(place_folder(targets / part, context.dump / part, placing)));
        log(line);
        context.say(line);
    }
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
    state.mods_dir = context.mods_folder;
    return write_elf(context, "main", elf_file);
}

}  // namespace ks::setup
