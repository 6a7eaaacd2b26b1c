// The title screen: the status block, the footer and the menu that slides around its selection,
// and the change of the shown screen.
#include <fmt/format.h>

#include <cmath>

#include "launcher/jobs/prepare.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/system_words.h"
#include "launcher/jobs/version.h"
#include "launcher/model/view_model.h"

namespace ks::launcher {
namespace {

constexpr int menu_pitch_dp = 58;
constexpr float menu_scale_step = 0.12f;
constexpr float menu_opacity[] = {1.0f, 0.42f, 0.14f, 0.0f};
constexpr std::string_view separator = " · ";

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path_of_utf8(path), error);
}

// The folder as the player finds it from the repository.
std::string shown_folder(const LauncherPaths& paths, const std::string& folder) {
    if (!paths.repo.empty() && folder.starts_with(paths.repo + "/"))
        return folder.substr(paths.repo.size() + 1);
    return folder;
}

// What the status says of the last run; nothing when the game ended well or never ran.
std::optional<std::string> stopped_line(const LauncherPaths& paths, std::optional<int> code) {
    if (!code || *code == 0)
        return std::nullopt;
    const std::string logs = shown_folder(paths, paths.logs);
    if (*code < 0)
        return fmt::format("The game could not start. Its log is in {}.", logs);
    return fmt::format("The game stopped with exit code {}. Its log is in {}.", *code, logs);
}

}  // namespace

ViewModel::Mods ViewModel::count_mods() const {
    if (settings_.paths.build.empty())
        return {};
    const std::string recorded = read_setup_state(path_of_utf8(settings_.paths.build)).mods_dir;
    const ModsTree tree = query_mods_tree(
        settings_.paths, path_of_utf8(recorded.empty() ? settings_.paths.mods : recorded));
    Mods count;
    for (const ModEntry& entry : tree.mods) {
        ++count.total;
        count.on += entry.on ? 1 : 0;
    }
    return count;
}

void ViewModel::refresh_status() {
    const LauncherPaths& paths = settings_.paths;
    vars_.built = !paths.build.empty() &&
                  exists(game_program_dir(paths, 0) + "/" + std::string(programs.host)) &&
                  exists(game_program_dir(paths, 0) + "/" + std::string(programs.game_library)) &&
                  exists(game_main_elf_path(paths, 0));
    vars_.stale = vars_.built && !build_is_current(paths);
    vars_.status_bad = false;

    const UpdateStatus update = update_status();
    vars_.update_tag = update.state == UpdateState::available || update.state == UpdateState::failed
                           ? update.tag
                           : "";
    if (std::string demo; text_switch("KS_UPDATE_DEMO", demo) && !demo.empty())
        vars_.update_tag = demo;

    const bool job = job_.running();
    const std::string version(own_version());
    const auto status = [&](std::string_view title, std::string line, bool bad) {
        vars_.status_title = title;
        vars_.status_line = std::move(line);
        vars_.status_bad = bad;
    };
    if (update.state == UpdateState::busy)
        status("UPDATING", update.message, false);
    else if (update.state == UpdateState::failed)
        status("UPDATE FAILED", update.message, true);
    else if (job && job_kind_ == JobKind::build)
        status("BUILDING",
               vars_.built ? "Building. Play shows how far it is."
                           : "Building. Close the window any time; it resumes.",
               false);
    else if (job && job_kind_ == JobKind::textures && !vars_.stale)
        status("CONVERTING", "Converting textures. Play stops it and starts the game.", false);
    else if (vars_.stale)
        status("UPDATED", fmt::format("Now {}. Rebuild before you play.", version), false);
    else if (const auto stopped = stopped_line(paths, game_exit_code_))
        status("THE GAME STOPPED", *stopped, true);
    else if (!vars_.built)
        status("NOT BUILT YET", "Point the launcher at your copy of Orrin 2 to build it.", false);
    else if (!vars_.update_tag.empty())
        status("UPDATE AVAILABLE",
               vars_.update_tag + " is out. Update installs it; Play starts this version.", false);
    else if (game_exit_code_ == 0)
        status("WELCOME BACK", "Welcome back.", false);
    else
        status("READY", "Start Orrin 2, built from your own dump.", false);

    const Mods mods = count_mods();
    vars_.footer_info =
        version + std::string(separator) + (vars_.built ? "Built from your dump" : "Not built yet");
    if (std::string driver = host_.gpu_driver(); !driver.empty())
        vars_.footer_info += std::string(separator) + (driver == "vulkan" ? "Vulkan" : driver);
    if (mods.on != 0)
        vars_.footer_info +=
            fmt::format("{}{} {}", separator, mods.on, mods.on == 1 ? "mod on" : "mods on");
    vars_.version = version;

    std::optional<std::string> kept_action;
    if (vars_.menu_sel >= 0 && vars_.menu_sel < static_cast<int>(vars_.menu.size()))
        kept_action = vars_.menu[static_cast<std::size_t>(vars_.menu_sel)].action;
    vars_.menu.clear();
    const auto add = [&](std::string label, std::string desc, std::string tag, std::string action) {
        vars_.menu.push_back({.label = std::move(label),
                              .desc = std::move(desc),
                              .tag = std::move(tag),
                              .action = std::move(action)});
    };
    if (vars_.built)
        add("Play", "Start Orrin 2, built from your own dump.", "", "play");
    else
        add("Set up", "Point the launcher at your copy of Orrin 2 and build it.", "", "setup");
    add("Mods",
        mods.total == 0
            ? std::string("Turn code and RomFS mods on or off.")
            : fmt::format("Turn code and RomFS mods on or off. {} of {} on.", mods.on, mods.total),
        "", "mods");
    add("Settings", "Display, graphics and controls.", "", "settings");
    if (vars_.built) {
        add("Your dump", "Change the game files this copy is built from, or rebuild.", "", "setup");
        add("Rebuild", "Rebuild the game from your dump, or view the last build.", "", "build");
    }
    if (update.state != UpdateState::busy && !vars_.update_tag.empty())
        add("Update to " + vars_.update_tag,
            "A newer release is out. Your settings and saves are kept.", "New", "update");
    add("Quit", "Close the launcher.", "", "quit");
    if (kept_action) {
        for (std::size_t i = 0; i < vars_.menu.size(); ++i) {
            if (vars_.menu[i].action == *kept_action) {
                vars_.menu_sel = static_cast<int>(i);
                break;
            }
        }
    }
    layout_menu();
}

void ViewModel::layout_menu() {
    if (vars_.menu.empty())
        return;
    vars_.menu_sel = std::clamp(vars_.menu_sel, 0, static_cast<int>(vars_.menu.size()) - 1);
    for (std::size_t i = 0; i < vars_.menu.size(); ++i) {
        MenuRow& row = vars_.menu[i];
        const int offset = static_cast<int>(i) - vars_.menu_sel;
        const int distance = std::abs(offset);
        const int m = std::min(distance, 3);
        const float scale = 1.0f + static_cast<float>(m) * -menu_scale_step;
        row.transform =
            fmt::format("translateY({}dp) scale({:.2f})", offset * menu_pitch_dp, scale);
        row.opacity = menu_opacity[m];
        row.far = distance >= 3;
        row.selected = offset == 0;
    }
    const bool alarming = update_status().state == UpdateState::busy || vars_.status_bad ||
                          vars_.stale || (job_.running() && job_kind_ == JobKind::build);
    vars_.menu_desc = !vars_.status_line.empty() && alarming
                          ? vars_.status_line
                          : vars_.menu[static_cast<std::size_t>(vars_.menu_sel)].desc;
}

void ViewModel::set_screen(std::string_view screen) {
    vars_.leaving = false;
    vars_.screen = screen;
    if (screen == "settings")
        build_setting_rows(-1);
    else if (screen == "title")
        refresh_status();
    else if (screen == "build")
        refresh_progress();
    else if (screen == "mods")
        refresh_mods();
    refocus_ = true;
}

}  // namespace ks::launcher
