/*
 * Provides the runtime, compiles the tables and links the game library from these and the lifted
 * objects. run goes through the steps in that order, and provide_runtime decides where the shim
 * and the Windows C run time are later taken from: the build folder after a build from source, the
 * prebuilt folder otherwise. link_step runs it with a log, checks that the products are there and
 * words the summary. The steps meet through fixed folder and file names, so a name changed in one
 * step must be changed in its readers.
 */
#include "link/link.h"

#include "base/text.h"
#include "compile/file_state.h"
#include "compile/logged_step.h"
#include "compile/toolchain.h"
#include "link/exports.h"
#include "link/host_build.h"
#include "link/install.h"
#include "link/prebuilt.h"
#include "link/products.h"
#include "util/build_dirs.h"
#include "util/stopwatch.h"

namespace ks::link {
namespace {

using util::BuildDirs;
using util::LineSink;
using util::Target;

constexpr std::size_t linker_output_said = 4000;

double megabytes(const Path& file) {
    // The divisor is 1048576 as a double, so 1572864 bytes give 1.5 and not 1. A file whose state
    // cannot be read counts as a default FileState instead of ending the build.
    return compile::file_state(file).value_or(compile::FileState{}).size / double{1 << 20};
}

// Words the result of install_file or install_copy.
Result<> report_install(const std::string& name, Result<bool> moved_aside, const LineSink& say) {
    if (KS_TRY(about(name, std::move(moved_aside)))) {
        say(fmt::format(
            "{}: the old one is in use (a kestrel-game.exe still running?), moved to old/", name));
    }
    return {};
}

// Returns the folder that holds the runtime's files for the linker.
Result<Path> provide_runtime(const Path& repo, const BuildDirs& dirs, const ClangTool& tool,
                             const LineSink& say) {
    const std::optional<Prebuilt> prebuilt = read_prebuilt_manifest(repo, tool.target, say);
    if (!prebuilt) {
        KS_TRY(build_runtime(
            repo, tool,
            {.out = dirs.build, .objects = dirs.build / "obj_host", .include = dirs.gen}, say));
        return dirs.build;
    }
    // Objects and archives are linker inputs, read from the prebuilt folder returned below; the
    // other files are copied to the build folder. The number reported counts all files listed,
    // copied or not.
    for (const std::string& name : prebuilt->files) {
        if (!name.ends_with(".o") && !name.ends_with(".a"))
            KS_TRY(report_install(name, install_copy(prebuilt->folder / name, dirs.build / name),
                                  say));
    }
    say(fmt::format("runtime: prebuilt, {} files from prebuilt/", prebuilt->files.size()));
    return prebuilt->folder;
}

Result<Words> compile_tables(const Path& repo, const BuildDirs& dirs, const ClangTool& tool,
                             const LineSink& say) {
    // These objects need a folder other than build/obj, because write_rsp lists each .obj there
    // and the linker would get them twice.
    const Path folder = dirs.build / "obj_tables";
    KS_TRY(make_folders(folder));
    std::vector<SourceFile> sources;
    Words objects;
    for (const Path& source :
         {dirs.gen / "sdkdata.c", dirs.gen / "sdklift_gen.c", repo / "runtime/ks_tables.c"}) {
        // The path itself, not its text: Windows would read the text in its code page.
        const Path object = (folder / source.filename()).replace_extension("obj");
        objects.push_back(text_of(object));
        sources.push_back({.source = source, .object = object});
    }

    Words flags = table_flags(tool.target);
    std::ranges::copy(freestanding_flags(repo, tool.target), std::back_inserter(flags));
    flags.insert(flags.end(), {"-I", text_of(repo / "runtime"), "-I", text_of(dirs.gen)});
    if (!compile_sources(tool, sources, flags, "tables", say))
        return fail("the player's tables did not compile");
    return objects;
}

// Lists the lifted objects, which are too many for a command line, and returns their number.
Result<std::size_t> write_rsp(const Path& file, const Path& folder) {
    std::vector<Path> objects;
    for (const std::string& name : KS_TRY(list_folder(folder))) {
        if (name.ends_with(".obj"))
            objects.push_back(folder / path_of(name));
    }
    KS_TRY(write_response_file(file, objects));
    return objects.size();
}

Words library_flags(Target target) {
    Words flags = {"-shared"};
    if (target == Target::macos) {
        flags.insert(flags.end(), {"-Xlinker", "-undefined", "-Xlinker", "dynamic_lookup"});
        std::ranges::copy(install_name_args("game.dylib"), std::back_inserter(flags));
    } else {
        flags.insert(flags.end(), {"-nostdlib", "-fuse-ld=lld"});
    }
    if (target == Target::linux)
        flags.insert(flags.end(), {"-Xlinker", "-soname=game.so"});
    return flags;
}

// Writes the export list in the form that the target's linker reads, and returns the words for it.
Result<Words> write_export_list(const Path& build, Target target) {
    // Without a list the macOS linker exports the global symbols that are not hidden.
    if (target == Target::macos)
        return {};
    const bool is_elf = target == Target::linux;
    const Path file = build / (is_elf ? "game.map" : "game.def");
    KS_TRY(write_text(file, is_elf ? game_version_script() : game_def()));
    // The version script is the value of a linker option, while the module-definition file is an
    // input that lld knows by its extension.
    return is_elf ? Words{"-Xlinker", fmt::format("--version-script={}", file)}
                  : Words{text_of(file)};
}

Result<> link_game_library(const Path& build, const Path& runtime, const Words& tables,
                           const ClangTool& tool, const LineSink& say) {
    const std::string name = products_of(tool.target).game_library;
    const Path response_file = build / "game_dll.rsp";
    const std::size_t object_count = KS_TRY(write_rsp(response_file, build / "obj"));
    if (tool.target == Target::windows)
        KS_TRY(report_install(name, install_file(build / name), say));

    const util::Stopwatch clock;
    Command command = clang_command(tool)
                          .add_all(library_flags(tool.target))
                          .add(runtime / shim_object)
                          .add_all(tables)
                          .add(fmt::format("@{}", response_file));
    command.add_all(KS_TRY(write_export_list(build, tool.target)));
    if (tool.target == Target::windows)
        command.add(runtime / windows_c_runtime);
    std::string builtins = "the compiler's";
    // -nostdlib also leaves out the compiler's helper library, which holds functions such as
    // __udivti3 that clang calls for 128-bit division, so it is named here. macOS is linked
    // without -nostdlib and gets it from clang. When none is found the link is still tried, and
    // the message says so.
    if (tool.target != Target::macos) {
        const std::optional<std::string> library = compiler_rt_lib(tool);
        builtins = library.value_or("(none found)");
        if (library)
            command.add(*library);
    }

    const RunOutput run = run_captured(command.add("-o", build / name));
    say(fmt::format("{}: exit {} in {:.0f}s, {} objects, builtins {}", name, run.code,
                    clock.seconds(), object_count, builtins));
    if (!run.ok()) {
        say(compile::tail_chars(run.text, linker_output_said));
        return fail("{} did not link", name);
    }
    return {};
}

}  // namespace

Result<> run(const Path& repo, std::uint32_t program, const ClangTool& tool, const LineSink& say) {
    const BuildDirs dirs(repo, program);
    // Copies that were in use during an earlier run may be free by now; those that still are not
    // stay where they are.
    remove_old_copies(dirs.build);
    const Path runtime = KS_TRY(provide_runtime(repo, dirs, tool, say));
    const Words tables = KS_TRY(compile_tables(repo, dirs, tool, say));
    KS_TRY(link_game_library(dirs.build, runtime, tables, tool, say));

    const Products names = products_of(tool.target);
    say(fmt::format("{}: {:.1f} MB, {} {:.0f} MB (TOOLCHAIN={})", dirs.build / names.host,
                    megabytes(dirs.build / names.host), names.game_library,
                    megabytes(dirs.build / names.game_library), util::target_name(tool.target)));
    return {};
}

Result<std::string> link_step(const Path& repo, std::uint32_t program, const ClangTool& tool,
                              const Path& log_folder) {
    KS_TRY(compile::run_logged_step(
        "link", log_folder, [&](const LineSink& log) { return run(repo, program, tool, log); }));

    // A successful run does not prove that the files exist: a prebuilt manifest that leaves one
    // out passes through the copying without an error.
    const Path build = BuildDirs(repo, program).build;
    const Products names = products_of(tool.target);
    for (const std::string& name : {names.game_library, names.host, names.program}) {
        if (!is_file(build / name)) {
            return fail("build/{} is missing after the link step (see {})", name,
                        log_folder / "link.log");
        }
    }
    // run does not tell which way the runtime came, so the manifest is read again, with a sink
    // that drops its messages because the log already has them.
    const bool prebuilt = read_prebuilt_manifest(repo, tool.target, [](auto) {}).has_value();
    return fmt::format("  build/{} {:.0f} MB, {} {:.1f} MB ({})", names.game_library,
                       megabytes(build / names.game_library), names.host,
                       megabytes(build / names.host), prebuilt ? "prebuilt" : "built here");
}

}  // namespace ks::link
