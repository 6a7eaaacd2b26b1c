// The setup screen's dump checks and build, and the mods screen's rows and switches.
#include <fmt/format.h>

#include "launcher/jobs/settings_file.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/model/view_model.h"

namespace ks::launcher {

void ViewModel::start_checks() {
    if (vars_.dump.empty()) {
        vars_.checks = {
            {.text = "Choose the folder of your dump first", .right = "", .state = "fail"}};
        return;
    }
    if (job_.running())
        return;
    vars_.verified = false;
    vars_.checks = {{.text = "Starting the checks", .right = "", .state = "run"}};
    std::optional<ToolRun> run = build_tool_run(settings_.paths, "setup");
    if (run) {
        run->arguments.insert(run->arguments.end(), {"--dump", vars_.dump, "--only", "verify"});
        if (vars_.accept_modified)
            run->arguments.emplace_back("--accept-modified");
    }
    if (run && job_.start(*run)) {
        job_kind_ = JobKind::dump_checks;
        vars_.checking = true;
    } else {
        vars_.checks = {
            {.text = build_tool_error_text(settings_.paths), .right = "", .state = "fail"}};
    }
}

void ViewModel::start_build() {
    if (job_.running())
        return;
    vars_.build_error.clear();
    vars_.mods_rebuild = false;
    std::optional<ToolRun> run = build_tool_run(settings_.paths, "setup");
    if (run) {
        if (!vars_.dump.empty()) {
            run->arguments.insert(run->arguments.end(), {"--dump", vars_.dump});
            if (vars_.move_dump)
                run->arguments.emplace_back("--move-dump");
        }
        if (vars_.accept_modified)
            run->arguments.emplace_back("--accept-modified");
    }
    if (run && job_.start(*run))
        job_kind_ = JobKind::build;
    else
        vars_.build_error = build_tool_error_text(settings_.paths);
    show_screen("build");
}

void ViewModel::refresh_mods() {
    const std::string recorded = read_setup_state(path_of_utf8(settings_.paths.build)).mods_dir;
    ModsTree tree = query_mods_tree(
        settings_.paths, path_of_utf8(recorded.empty() ? settings_.paths.mods : recorded));
    mod_entries_ = std::move(tree.mods);
    vars_.mods_error = std::move(tree.error);
    vars_.mods.clear();
    int on = 0, on_code = 0;
    for (const ModEntry& entry : mod_entries_) {
        const bool both = entry.has_code && entry.has_romfs;
        std::string note = entry.note;
        if (note.empty())
            note = both             ? "Code patches and RomFS files"
                   : entry.has_code ? "Code patches"
                                    : "RomFS files, read at start";
        vars_.mods.push_back({.name = entry.label,
                              .note = std::move(note),
                              .kind = both             ? "Code + RomFS"
                                      : entry.has_code ? "Code"
                                                       : "RomFS",
                              .on = entry.on});
        on += entry.on ? 1 : 0;
        on_code += entry.on && entry.has_code ? 1 : 0;
    }
    if (mod_entries_.empty()) {
        vars_.mods_summary = "No mods found.";
        return;
    }
    vars_.mods_summary = fmt::format("{} of {} mods on", on, mod_entries_.size());
    if (vars_.mods_rebuild)
        vars_.mods_summary += " · A code mod changed, so rebuild to apply it.";
    else if (on_code != 0)
        vars_.mods_summary += fmt::format(" · {} in code.", on_code);
}

void ViewModel::toggle_mod(int row) {
    if (row < 0 || row >= static_cast<int>(mod_entries_.size()))
        return;
    ModEntry& entry = mod_entries_[static_cast<std::size_t>(row)];
    entry.on = !entry.on;
    std::ignore = ini_set(path_of_utf8(settings_.paths.config + "/mods.ini"), "mods", entry.name,
                          entry.on ? "on" : "off");
    if (entry.has_code)
        vars_.mods_rebuild = true;
    refresh_mods();
    tick(Tick::moved);
}

}  // namespace ks::launcher
