/*
 * Works out the launcher's folders from the command line, the program's place and the environment,
 * and builds the build tool's commands from them. `resolve_paths` first lays everything under the
 * repository; when a data folder is named, settings, logs, caches and saves move there. Existing
 * files are carried over only where the target does not exist yet, so later starts leave the data
 * folder's own files alone. Paths are kept as UTF-8 text and become a `Path` where the file system
 * is called.
 */
#include "launcher/jobs/paths.h"

#include "base/env.h"
#include "base/text.h"
#include "launcher/jobs/system_words.h"
#include "launcher/jobs/version.h"

namespace ks::launcher {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view carried_settings[] = {"graphics.ini", "controllers.ini", "launcher.ini",
                                                 "mods.ini"};

std::string forward_slashes(std::string_view path) { return replace_all(path, "\\", "/"); }

bool exists(const std::string& path) {
    std::error_code error;
    // Links are not followed, so even a link that leads nowhere counts as existing and is not
    // replaced.
    return fs::symlink_status(path_of_utf8(path), error).type() != fs::file_type::not_found &&
           !error;
}

// The last `--data` of the command line wins, then `data`, then `outside_data`. A final "--data"
// with no value after it is passed over.
std::string data_folder_of(std::span<const std::string> arguments, const PathSwitches& switches) {
    std::string data;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (arguments[index] == "--data" && index + 1 < arguments.size())
            data = arguments[++index];
        else if (arguments[index].starts_with("--data="))
            data = arguments[index].substr(7);
    }
    if (data.empty())
        data = switches.data;
    if (data.empty())
        data = switches.outside_data;
    return data;
}

void carry_caches(const LauncherPaths& paths) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path_of_utf8(paths.build) / "cache", error)) {
        const std::string name = utf8_path(entry.path().filename());
        const std::string target = paths.cache + "/" + name;
        // A cache that cannot be moved is left behind without a warning.
        if ((name.starts_with("vk") || name == "shaders") && !exists(target))
            std::ignore = move_path(entry.path(), path_of_utf8(target));
    }
}

// The saves are copied, never moved: the build folder's stay as they are in every case.
void carry_saves(LauncherPaths& paths, std::vector<std::string>& warnings) {
    const std::string old_saves = paths.build + "/userdata";
    if (exists(paths.userdata) || !exists(old_saves))
        return;
    // `userdata` must appear only when complete: `exists` would take a half-made copy for the real
    // saves at the next start. So the copy grows under another name and is renamed at the end.
    const std::string part = paths.userdata + ".part";
    std::error_code error;
    fs::remove_all(path_of_utf8(part), error);
    fs::copy(path_of_utf8(old_saves), path_of_utf8(part),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error)
        fs::rename(path_of_utf8(part), path_of_utf8(paths.userdata), error);
    if (!error)
        return;
    // The message is made before `remove_all` overwrites `error`.
    warnings.push_back(fmt::format(
        "kestrel: the saves in {} could not be copied to {} ({}); they are used where they are",
        old_saves, paths.userdata, error.message()));
    fs::remove_all(path_of_utf8(part), error);
    // This run uses the old saves; the next start tries the copy again, as its target is still
    // absent.
    paths.userdata = old_saves;
}

}  // namespace

PathSwitches PathSwitches::from_environment() {
    return {
        .repo = env::non_empty("KS_REPO").value_or(""),
        .data = env::non_empty("KS_DATA").value_or(""),
        .outside_data = env::non_empty("VANTORLAUNCHER_DATA").value_or(""),
    };
}

// Works on the text alone and knows only forward slashes: "/a/b" gives "/a", "/a" gives "/", and
// "a" gives ".".
std::string parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string absolute_folder(std::string_view folder) {
    std::error_code error;
    // Normalizing removes "." and ".." by text, without following links. It keeps a trailing
    // slash, which the loop below strips: "/srv/data/" becomes "/srv/data", while "/" stays.
    fs::path absolute = fs::absolute(path_of_utf8(folder), error).lexically_normal();
    if (error)
        absolute = path_of_utf8(folder);
    // A root keeps its separator: "E:" alone is the drive's current folder, not its root.
    while (!absolute.has_filename() && absolute.has_relative_path())
        absolute = absolute.parent_path();
    return forward_slashes(utf8_path(absolute));
}

ResolvedPaths resolve_paths(std::span<const std::string> arguments, const std::string& exe,
                            const PathSwitches& switches) {
    ResolvedPaths resolved;
    LauncherPaths& paths = resolved.paths;
    paths.exe = forward_slashes(!exe.empty()        ? exe
                                : arguments.empty() ? std::string()
                                                    : arguments[0]);
    // The program is taken to lie one folder below the repository: "/ks/build/kestrel-launcher"
    // gives "/ks".
    paths.repo = !switches.repo.empty() ? switches.repo : parent_of(parent_of(paths.exe));
    paths.build = paths.repo + "/build";
    paths.ui = paths.repo + "/launcher/ui";
    paths.config = paths.repo + "/config";
    paths.mods = paths.repo + "/mods";
    paths.run = paths.build + "/run";
    paths.userdata = paths.build + "/userdata";
    paths.logs = paths.run;
    paths.cache = paths.build + "/cache";

    const std::string data = data_folder_of(arguments, switches);
    // An empty `data` also tells `tool_environment` that no data folder is in use.
    if (data.empty())
        return resolved;
    paths.data = absolute_folder(data);
    // `ends_with` counts as 1 or 0 here, so the root "/" becomes empty and gives "/config", not
    // "//config". The view points into `paths.data`, which must not change while it is used.
    const std::string_view inside =
        std::string_view(paths.data).substr(0, paths.data.size() - paths.data.ends_with('/'));
    paths.config = fmt::format("{}/config", inside);
    paths.logs = fmt::format("{}/logs", inside);
    paths.cache = fmt::format("{}/cache", inside);
    paths.userdata = fmt::format("{}/userdata", inside);
    std::error_code error;
    // `userdata` is not created here, because `carry_saves` would take the empty folder for
    // existing saves.
    for (const std::string& folder : {paths.config, paths.logs, paths.cache})
        fs::create_directories(path_of_utf8(folder), error);
    for (const std::string_view name : carried_settings) {
        const std::string target = fmt::format("{}/{}", paths.config, name);
        const std::string source = fmt::format("{}/config/{}", paths.repo, name);
        if (!exists(target) && exists(source))
            fs::copy_file(path_of_utf8(source), path_of_utf8(target), fs::copy_options::none,
                          error);
    }
    // Needs the cache folder made above, since a rename does not create its target's parent.
    carry_caches(paths);
    carry_saves(paths, resolved.warnings);
    return resolved;
}

Environment tool_environment(const LauncherPaths& paths, Environment base) {
    // Hands on the folder chosen here, even one from the command line, in place of any value in
    // `base`.
    if (!paths.data.empty())
        base["KS_DATA"] = paths.data;
    return base;
}

// The first of these that is a file wins: the build folder, then the tool's own release folder,
// then beside the launcher.
std::optional<std::string> build_tool_program(const LauncherPaths& paths) {
    for (const std::string& tool :
         {fmt::format("{}/{}", paths.build, programs.build_tool),
          fmt::format("{}/tools/ksbuild/target/release/{}", paths.repo, programs.build_tool),
          fmt::format("{}/{}", parent_of(paths.exe), programs.build_tool)}) {
        if (is_file(path_of_utf8(tool)))
            return tool;
    }
    return std::nullopt;
}

std::optional<ToolRun> build_tool_run(const LauncherPaths& paths, std::string_view command) {
    const std::optional<std::string> tool = build_tool_program(paths);
    if (!tool)
        return std::nullopt;
    // Callers may append further arguments, as `query_mods_tree` does with the mods folder.
    return ToolRun{{*tool, std::string(command), "--repo", paths.repo},
                   path_of_utf8(paths.repo),
                   tool_environment(paths)};
}

std::string utf8_path(const Path& path) { return text_of(path); }

Path path_of_utf8(std::string_view text) { return path_of(text); }

std::string build_tool_error_text(const LauncherPaths& paths) {
    // Nothing is started here. If a command can be made, the program exists and only its start can
    // have failed; otherwise the text tells how to get it.
    if (build_tool_run(paths, "setup"))
        return "The build tool cannot be started.";
    // The template is a constant from another file, so it is formatted at run time. Named
    // arguments that it does not use, such as `archive` in the Linux text, do no harm.
    return fmt::format(
        fmt::runtime(build_tool_missing), fmt::arg("repo", paths.repo),
        fmt::arg("build", paths.build),
        fmt::arg("archive", fmt::format("kestrel-{}{}", own_version(), platform_archive.suffix)));
}

}  // namespace ks::launcher
