// The interface's data model: the variables, records and events that the screens show and call,
// over the launcher's jobs. It knows no interface library and no window: what it needs of the
// application (the folder dialog, the game's run, a tick, the interface clock) it asks of a
// `ModelHost`.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/jobs/build_job.h"
#include "launcher/jobs/mods_tree.h"
#include "launcher/jobs/paths.h"
#include "launcher/model/rows.h"
#include "launcher/play/game_start.h"
#include "launcher/update/updater.h"

namespace ks::launcher {

// The sounds that mark a move: a focus moved or a value stepped, leaving for another screen,
// leaving for the title screen.
enum class Tick { moved, leaving, leaving_for_title };

// Button glyphs: which pad's labels, or the keyboard's keys.
enum class GlyphStyle { nintendo = 1, playstation = 2, xbox = 3, keyboard = 4 };

class ModelHost {
public:
    virtual ~ModelHost() = default;
    // Opens the system's folder picker without waiting; the choice comes back through
    // `ViewModel::folder_chosen`, on any thread. False when there is none: the dump's text field
    // then serves.
    virtual bool open_folder_dialog(const std::string& start_folder) {
        (void)start_folder;
        return false;
    }
    // Around a game's run, which blocks: once the game has started, the window hides and the
    // launcher's sound closes; its events are taken every 50 ms; after the game the window shows
    // again. Neither end is called for a game that did not start.
    virtual void game_started() {}
    virtual void while_game_runs() {}
    virtual void game_ended() {}
    // One line for the launcher's log.
    virtual void log(const std::string& line);
    virtual void open_url(const std::string& url) { (void)url; }
    virtual void play_tick(Tick tick) { (void)tick; }
    virtual std::string gpu_driver() { return {}; }
    virtual std::string desktop_folder() { return {}; }
    // Seconds on the interface clock, which KS_SLOWMO slows.
    virtual double interface_time();
};

struct ModelSettings {
    LauncherPaths paths;
    std::optional<int> returned;             // "--returned N": a previous run's exit code
    bool play = false;                       // "--play": start the game at once and end after it
    std::optional<UpdaterSettings> updater;  // none: no update checks
    Environment environment;  // the switches: KS_UPDATE_DEMO, KS_BUILD_DEMO, KS_SCREEN, KS_TAB
};

// The variables, under the names that the screens know them by.
struct ModelVariables {
    std::string screen = "title";  // "title", "setup", "build", "settings" or "mods"
    bool built = false;
    std::vector<MenuRow> menu;
    int menu_sel = 0;
    std::string menu_desc, version, app_name = "Kestrel";
    bool stale = false;
    std::string vell_src, shimmer_src, vell_phase_name;
    bool status_bad = false;
    std::string status_title, status_line, footer_info, setup_footer, build_footer, update_tag;
    std::string dump;
    bool checking = false, verified = false, move_dump = false, dump_modified = false,
         accept_modified = false;
    std::vector<CheckRow> checks;
    bool building = false, converting = false;
    float progress = 0;
    int percent = 0;
    std::string phase, build_aside, build_line;
    bool show_log = false;
    std::string build_error;
    std::vector<StepRow> steps;
    std::vector<std::string> log;
    std::vector<ModRow> mods;
    std::string mods_summary, mods_error;
    bool mods_rebuild = false;
    std::vector<SettingRow> settings;
    int tab = 0;
    bool leaving = false;
    std::string tex_note, tex_action, tex_switch;
    bool tex_remove = false;
    std::string shortcut_note = "Starts the game straight away.";
};

// How long a screen takes to leave before the next one shows, on the interface clock.
constexpr double leaving_seconds = 0.2;

// What the one build tool job is for.
enum class JobKind { none, dump_checks, build, textures };

class ViewModel {
public:
    ViewModel(ModelSettings settings, ModelHost& host);
    ViewModel();  // no folders and no host: for a screen without a launcher behind it
    ~ViewModel();
    ViewModel(const ViewModel&) = delete;

    // Once a frame, before the screens are drawn: takes the jobs' results (build progress, game
    // runs, the updater, a chosen folder) into the variables, ends a screen's leaving transition,
    // and starts the game when it was asked for.
    void update(std::chrono::steady_clock::time_point now);

    const ModelVariables& vars() const { return vars_; }

    // Whether the application should end (the Quit event, or a window close it accepted).
    bool quit_requested() const { return quit_; }

    // The events.
    void go(std::string_view screen);
    void play();
    void menu_click(int row);
    void install_update();  // the event "update"
    void quit();
    void tab(int tab);
    void convert_textures();
    void switch_textures();
    void remove_textures();
    void create_shortcut();
    void browse(int kind);
    void check_dump();
    void toggle_move();
    void toggle_accept_modified();
    void start_build();
    void stop_build();
    void toggle_log();
    void open_mods();
    void toggle_mod(int row);
    void setting(int row, int direction);

    // The glyph pictures of the current style.
    std::string glyph_ok() const;
    std::string glyph_back() const;
    std::string glyph_tab_l() const;
    std::string glyph_tab_r() const;
    std::string glyph_change() const;

    // Navigation on the title menu (wrapping) and back to the title screen.
    void select_menu(int row, bool tick);
    void step_menu(int delta);
    void activate_menu_item(int row);
    void go_back();
    // The focus moved to another control: the tick of a move.
    void focus_moved() { tick(Tick::moved); }

    // The device last used decides the glyphs, unless controllers.ini names a style.
    void set_glyph_style(GlyphStyle style);
    GlyphStyle glyph_style() const { return glyph_style_; }

    // The dump's text field, edited by hand: undoes an earlier check.
    void set_dump(std::string dump);
    // The folder picker's answer; from any thread.
    void folder_chosen(std::string folder);

    // For the emblem's pictures, which the application draws.
    void set_emblem(std::string vell_src, std::string shimmer_src, std::string phase_name);

    // The last game run's exit code; none before any run.
    std::optional<int> game_exit_code() const { return game_exit_code_; }
    JobKind job_kind() const { return job_kind_; }
    bool job_runs() const { return job_.running(); }
    bool update_installed() const { return update_status().state == UpdateState::installed; }
    const LauncherPaths& paths() const { return settings_.paths; }
    const std::vector<ModEntry>& mod_entries() const { return mod_entries_; }
    // Whether the screens should put the focus on the shown screen's first control; clears it.
    bool take_refocus();

    // The operations behind the events, each recomputing its variables.
    void refresh_status();
    void layout_menu();
    void refresh_progress();
    void refresh_mods();
    void build_setting_rows(int changed_row);
    void show_screen(std::string_view screen);
    void set_screen(std::string_view screen);

private:
    struct Mods {
        int total = 0, on = 0;
    };
    Mods count_mods() const;
    void tick(Tick tick);
    void start_checks();
    void start_play();
    void end_of_build(bool changed);
    void read_check_output();
    void read_button_style();
    void show_texture_cache();
    bool text_switch(std::string_view name, std::string& value) const;
    std::string free_footer() const;
    UpdateStatus update_status() const;

    ModelSettings settings_;
    ModelHost& host_;
    ModelVariables vars_;
    bool quit_ = false;

    BuildJob job_;
    JobKind job_kind_ = JobKind::none;
    std::unique_ptr<Updater> updater_;
    GameEnvironment game_environment_;
    std::optional<int> game_exit_code_;
    unsigned pending_program_ = 0;
    bool program_switched_ = false, play_requested_ = false, play_after_stop_ = false;
    bool update_offered_ = false;
    double started_at_ = 0;

    std::string pending_screen_;
    double leave_started_ = 0;
    bool refocus_ = true;

    GlyphStyle glyph_style_ = GlyphStyle::keyboard, device_style_ = GlyphStyle::keyboard;
    bool glyph_style_pinned_ = false;

    std::array<int, 64> setting_bumps_{};
    std::array<bool, 64> setting_changed_{};
    std::vector<ModEntry> mod_entries_;

    std::mutex dialog_mutex_;
    std::optional<std::string> dialog_path_;  // guarded by dialog_mutex_

    UpdateState last_update_state_ = UpdateState::idle;
    std::string last_update_message_;
};

}  // namespace ks::launcher
