#include "launcher/model/view_model.h"

#include <fmt/format.h>

#include "base/text.h"
#include "launcher/jobs/settings_file.h"
#include "launcher/jobs/setup_state.h"
#include "launcher/jobs/system.h"
#include "launcher/jobs/system_words.h"
#include "launcher/model/file_address.h"
#include "launcher/model/settings_schema.h"
#include "launcher/play/shortcut.h"

namespace ks::launcher {
namespace {

// What the model asks of no application at all.
class NoHost final : public ModelHost {};
NoHost no_host;

// How long a game started with "--play" waits for the update check, from the launcher's start.
constexpr double play_hold_seconds = 5;

struct GlyphSources {
    std::string_view ok, back, tab_l, tab_r, change;
};

constexpr GlyphSources glyphs_of(GlyphStyle style) {
    switch (style) {
    case GlyphStyle::nintendo:
        return {"gen:glyph?n=a&c=eafaff", "gen:glyph?n=b&c=eafaff",
                "gen:glyph?n=bumper&t=L&c=eafaff", "gen:glyph?n=bumper&t=R&c=eafaff",
                "gen:glyph?n=dpad&c=eafaff"};
    case GlyphStyle::playstation:
        return {"gen:glyph?n=cross&c=eafaff", "gen:glyph?n=circle&c=eafaff",
                "gen:glyph?n=bumper&t=L1&c=eafaff", "gen:glyph?n=bumper&t=R1&c=eafaff",
                "gen:glyph?n=dpad&c=eafaff"};
    case GlyphStyle::keyboard:
        return {"gen:glyph?n=enter&c=eafaff", "gen:glyph?n=esc&c=eafaff",
                "gen:glyph?n=key&t=Q&c=eafaff", "gen:glyph?n=key&t=E&c=eafaff",
                "gen:glyph?n=arrows&c=eafaff"};
    case GlyphStyle::xbox: break;
    }
    return {"gen:glyph?n=a&c=eafaff", "gen:glyph?n=b&c=eafaff", "gen:glyph?n=bumper&t=LB&c=eafaff",
            "gen:glyph?n=bumper&t=RB&c=eafaff", "gen:glyph?n=dpad&c=eafaff"};
}

}  // namespace

double ModelHost::interface_time() { return now_seconds(); }

void ModelHost::log(const std::string& line) { fmt::print(stderr, "launcher: {}\n", line); }

ViewModel::ViewModel() : ViewModel({}, no_host) {}

ViewModel::ViewModel(ModelSettings settings, ModelHost& host)
    : settings_(std::move(settings)), host_(host), game_environment_(settings_.environment) {
    started_at_ = now_seconds();
    game_exit_code_ = settings_.returned;
    play_requested_ = settings_.play;
    if (game_exit_code_ == program_switch_exit) {
        const auto recorded = read_program_switch(
            path_of_utf8(program_switch_path(settings_.paths, game_environment_.values())));
        if (!recorded)
            host_.log(recorded.error());
        else if (*recorded) {
            pending_program_ = (*recorded)->program;
            play_requested_ = program_switched_ = true;
        }
    }
    read_button_style();
    vars_.dump = read_setup_state(path_of_utf8(settings_.paths.build)).dump;
    vars_.setup_footer = fmt::format("About 4 minutes on {} threads · {}", processor_count(),
                                     "About 15 GB free space");
    if (settings_.updater && !settings_.paths.repo.empty())
        updater_ = std::make_unique<Updater>(*settings_.updater);
    refresh_status();
    refresh_progress();
    if (updater_)
        updater_->start_check();
    std::string value;
    if (text_switch("KS_TAB", value))
        vars_.tab = std::atoi(value.c_str()) & 3;
    if (text_switch("KS_SCREEN", value))
        show_screen(value);
}

ViewModel::~ViewModel() {
    if (job_.running())
        job_.stop();
}

bool ViewModel::text_switch(std::string_view name, std::string& value) const {
    const auto found = settings_.environment.find(std::string(name));
    if (found == settings_.environment.end())
        return false;
    value = found->second;
    return true;
}

UpdateStatus ViewModel::update_status() const {
    return updater_ ? updater_->status() : UpdateStatus{};
}

void ViewModel::tick(Tick kind) {
    if (settings_.paths.config.empty() ||
        ini_get(path_of_utf8(settings_.paths.config + "/launcher.ini"), "", "sounds", "on") == "on")
        host_.play_tick(kind);
}

bool ViewModel::take_refocus() { return std::exchange(refocus_, false); }

// The events.

void ViewModel::go(std::string_view screen) {
    if (!screen.empty())
        show_screen(screen);
}

void ViewModel::play() { play_requested_ = true; }

void ViewModel::menu_click(int row) {
    if (row < 0 || row >= static_cast<int>(vars_.menu.size()))
        return;
    if (row == vars_.menu_sel) {
        activate_menu_item(row);
        return;
    }
    vars_.menu_sel = row;
    layout_menu();
    tick(Tick::moved);
}

void ViewModel::install_update() {
    if (!job_.running() && updater_)
        updater_->start_install();
}

void ViewModel::quit() { quit_ = true; }

void ViewModel::create_shortcut() {
    Path target = path_of_utf8(settings_.paths.repo) / programs.launcher;
    if (!is_file(target))
        target = path_of_utf8(settings_.paths.exe);
    // The host names the folder in UTF-8, which a path made straight from the text would read in
    // the system's code page.
    const Path desktop = path_of_utf8(host_.desktop_folder());
    vars_.shortcut_note = create_desktop_shortcut(desktop, target).message;
}

void ViewModel::browse(int kind) {
    if (kind == 0)
        host_.open_folder_dialog(vars_.dump);
}

void ViewModel::folder_chosen(std::string folder) {
    const std::lock_guard lock(dialog_mutex_);
    dialog_path_ = std::move(folder);
}

void ViewModel::set_dump(std::string dump) {
    vars_.dump = std::move(dump);
    vars_.verified = false;
}

void ViewModel::toggle_move() { vars_.move_dump = !vars_.move_dump; }

void ViewModel::toggle_accept_modified() {
    if (job_.running())
        return;
    vars_.accept_modified = !vars_.accept_modified;
    start_checks();
}

void ViewModel::check_dump() { start_checks(); }

void ViewModel::stop_build() { job_.stop(); }

void ViewModel::toggle_log() { vars_.show_log = !vars_.show_log; }

void ViewModel::open_mods() {
    const std::string recorded = read_setup_state(path_of_utf8(settings_.paths.build)).mods_dir;
    const std::string folder = recorded.empty() ? settings_.paths.mods : recorded;
    std::ignore = make_folders(path_of_utf8(folder));
    host_.open_url(file_address(folder));
}

void ViewModel::set_emblem(std::string vell_src, std::string shimmer_src, std::string phase_name) {
    vars_.vell_src = std::move(vell_src);
    vars_.shimmer_src = std::move(shimmer_src);
    vars_.vell_phase_name = std::move(phase_name);
}

// Glyphs.

std::string ViewModel::glyph_ok() const { return std::string(glyphs_of(glyph_style_).ok); }
std::string ViewModel::glyph_back() const { return std::string(glyphs_of(glyph_style_).back); }
std::string ViewModel::glyph_tab_l() const { return std::string(glyphs_of(glyph_style_).tab_l); }
std::string ViewModel::glyph_tab_r() const { return std::string(glyphs_of(glyph_style_).tab_r); }
std::string ViewModel::glyph_change() const { return std::string(glyphs_of(glyph_style_).change); }

void ViewModel::set_glyph_style(GlyphStyle style) {
    device_style_ = style;
    if (!glyph_style_pinned_)
        glyph_style_ = style;
}

void ViewModel::read_button_style() {
    const std::string value =
        settings_.paths.config.empty()
            ? std::string("auto")
            : ini_get(path_of_utf8(settings_.paths.config + "/controllers.ini"), "general",
                      "button_prompts", "auto");
    constexpr std::pair<std::string_view, GlyphStyle> named[] = {
        {"playstation", GlyphStyle::playstation},
        {"xbox", GlyphStyle::xbox},
        {"switch", GlyphStyle::nintendo},
        {"keyboard", GlyphStyle::keyboard},
    };
    glyph_style_pinned_ = false;
    glyph_style_ = device_style_;
    for (const auto& [word, style] : named) {
        if (value == word) {
            glyph_style_ = style;
            glyph_style_pinned_ = true;
        }
    }
}

// Navigation.

void ViewModel::select_menu(int row, bool with_tick) {
    if (vars_.menu.empty())
        return;
    row = std::clamp(row, 0, static_cast<int>(vars_.menu.size()) - 1);
    if (row == vars_.menu_sel)
        return;
    vars_.menu_sel = row;
    layout_menu();
    if (with_tick)
        tick(Tick::moved);
}

void ViewModel::step_menu(int delta) {
    const int count = static_cast<int>(vars_.menu.size());
    if (count > 0)
        select_menu(wrap_index(vars_.menu_sel + delta, count), true);
}

void ViewModel::activate_menu_item(int row) {
    if (row < 0 || row >= static_cast<int>(vars_.menu.size()))
        return;
    const std::string action = vars_.menu[static_cast<std::size_t>(row)].action;
    if (action == "update") {
        if (!job_.running())
            install_update();
        else
            show_screen(job_kind_ == JobKind::dump_checks ? "setup" : "build");
    } else if (action == "play") {
        play_requested_ = true;
    } else if (action == "quit") {
        quit_ = true;
    } else if (action == "build") {
        show_screen(job_.running() && job_kind_ == JobKind::dump_checks ? "setup" : "build");
    } else {
        show_screen(action);
    }
}

void ViewModel::go_back() {
    if (vars_.screen != "title")
        show_screen("title");
}

// Screens.

void ViewModel::show_screen(std::string_view screen) {
    std::string ignored;
    if (screen == vars_.screen || vars_.screen.empty() || text_switch("KS_SCREEN", ignored)) {
        set_screen(screen);
        return;
    }
    pending_screen_ = screen;
    if (vars_.leaving)
        return;
    tick(screen == "title" ? Tick::leaving_for_title : Tick::leaving);
    vars_.leaving = true;
    leave_started_ = host_.interface_time();
}

// The main loop's turn.

void ViewModel::update(std::chrono::steady_clock::time_point) {
    if (vars_.leaving && host_.interface_time() - leave_started_ >= leaving_seconds)
        set_screen(pending_screen_);

    {
        const std::lock_guard lock(dialog_mutex_);
        if (dialog_path_) {
            vars_.dump = std::move(*dialog_path_);
            dialog_path_.reset();
            vars_.verified = vars_.dump_modified = vars_.accept_modified = false;
        }
    }

    if (updater_) {
        const UpdateStatus status = updater_->status();
        if (status.state == UpdateState::installed) {
            quit_ = true;
        } else {
            const UpdateState shown =
                status.state == UpdateState::checking ? UpdateState::idle : status.state;
            if (shown != last_update_state_ || status.message != last_update_message_) {
                last_update_state_ = shown;
                last_update_message_ = status.message;
                refresh_status();
            }
        }
    }

    const bool changed = job_.poll();
    switch (job_kind_) {
    case JobKind::build:
    case JobKind::textures:
        if (job_.running())
            refresh_progress();
        else if (changed)
            end_of_build(changed);
        break;
    case JobKind::dump_checks:
        if (changed)
            read_check_output();
        break;
    case JobKind::none:
        if (changed)
            refresh_progress();
        break;
    }

    if (play_requested_) {
        const bool hold = settings_.play && !program_switched_ &&
                          now_seconds() - started_at_ < play_hold_seconds &&
                          update_status().state == UpdateState::checking;
        if (!hold) {
            play_requested_ = false;
            start_play();
        }
    }
}

void ViewModel::start_play() {
    if (job_.running() && job_kind_ != JobKind::textures) {
        show_screen(job_kind_ == JobKind::dump_checks ? "setup" : "build");
        return;
    }
    if (job_.running() && !vars_.stale) {
        play_after_stop_ = true;
        job_.stop();
        return;
    }
    if (settings_.play && !program_switched_ && !update_offered_ &&
        update_status().state == UpdateState::available) {
        update_offered_ = true;
        return;
    }
    if (vars_.stale) {
        settings_.play = false;
        show_screen("build");
        vars_.build_error =
            job_.running()
                ? "This game was built by an older version. Stop the texture conversion, then "
                  "press Rebuild."
                : "This game was built by an older version. Press Rebuild to update it.";
        return;
    }
    if (job_.running())
        return;  // a texture conversion of a stale build still runs: Rebuild waits for it

    bool started = false;
    const PlayOutcome outcome =
        launcher::play(settings_.paths, game_environment_, pending_program_, program_switched_,
                       {.started =
                            [&] {
                                if (!std::exchange(started, true))
                                    host_.game_started();
                            },
                        .idle = [this] { host_.while_game_runs(); }});
    if (started)
        host_.game_ended();
    pending_program_ = 0;
    program_switched_ = false;
    if (outcome.runs > 0)
        game_exit_code_ = outcome.exit_code;
    if (!outcome.note.empty())
        host_.log(outcome.note);
    if (!outcome.error.empty()) {
        // The game, or the program it switched to, is not there: the title says why, and the
        // launcher stays up for the player to read it.
        settings_.play = false;
        set_screen("title");
        vars_.status_bad = true;
        vars_.status_title = "NOT READY";
        vars_.status_line = outcome.error;
        vars_.menu_desc = outcome.error;
        return;
    }
    if (settings_.play)
        quit_ = true;
    refresh_status();
}

}  // namespace ks::launcher
