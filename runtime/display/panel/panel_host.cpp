/*
 * Runs the settings panel from two sides: the game's polls decide when it opens and whether a
 * pad's input is withheld, and a thread, started at the first opening and reused later, drives the
 * model until the panel closes. Opening holds the game and wakes that thread; closing drops the
 * open flag, then the model, renders once more and lets the game go. The poll side and the panel
 * side have a mutex each, while atomics carry the open flag and the change flags to readers that
 * take no lock.
 */
#include "display/panel/panel_host.h"

#include "core/trace.h"
#include "display/overlay/overlay.h"
#include "display/sdl.h"

namespace ks::display::panel {
namespace {

// Equals the size of held_until_released_, whose unchecked [] needs an index below it.
constexpr std::uint32_t player_count = 8;
constexpr auto settle_time = std::chrono::seconds(1);

}  // namespace

// Effects without a flag give 0, which changes nothing when apply ors it in; window mode and frame
// rate go through the surroundings' functions instead.
unsigned flags_of(Effect effect) {
    switch (effect) {
    case Effect::samplers: return overlay_sampler_settings;
    case Effect::present_mode: return overlay_present_mode;
    case Effect::resolution_scale: return overlay_resolution_scale;
    default: return 0;
    }
}

PanelHost::PanelHost(Surroundings surroundings) : surroundings_(std::move(surroundings)) {}

PanelHost::~PanelHost() {
    {
        // Setting the flag under the mutex keeps the thread from testing it, finding it false and
        // then sleeping through the notification.
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool PanelHost::settled() const {
    return !open_ || MenuClock::now() - opened_at_.load() >= settle_time;
}

// Answers whether this pad's input is to be kept from the game. Only pad 0 can open the panel, but
// an open panel withholds all eight pads.
bool PanelHost::check_open(std::uint32_t npad_id, std::uint64_t buttons) {
    if (npad_id >= player_count)
        return false;
    const std::scoped_lock lock(check_mutex_);
    if (npad_id == 0 && !open_) {
        constexpr std::uint64_t both = menu_button::plus | menu_button::minus;
        const bool f1 = surroundings_.f1_down && surroundings_.f1_down();
        const bool held = (buttons & both) == both;
        const MenuClock::time_point now = MenuClock::now();
        if (!first_poll_)
            first_poll_ = now;
        bool timed = false;
        if (const auto after = surroundings_.open_after_seconds;
            after && !opened_by_time_ &&
            now - *first_poll_ >= std::chrono::duration<double>(*after)) {
            // Spent at its first use, or the panel would open again at the next poll after being
            // closed. With 2.5 seconds set, it opens at pad 0's first poll that comes 2.5 s or
            // more after its first one.
            opened_by_time_ = timed = true;
        }
        // Only a rising edge counts: PLUS at one poll and MINUS added at the next complete the
        // pair once, and keeping both down does not ask again.
        if ((f1 && !f1_was_down_) || (held && !both_were_held_) || timed)
            open();
        f1_was_down_ = f1;
        both_were_held_ = held;
    }
    if (open_) {
        held_until_released_.set();
        return true;
    }
    // A button still down from closing the panel must not reach the game as a press: B held across
    // the close keeps this answering true until a poll of the same pad reads 0.
    if (held_until_released_[npad_id]) {
        if (buttons != 0)
            return true;
        held_until_released_.reset(npad_id);
    }
    return false;
}

// With check_mutex_ held.
void PanelHost::open() {
    // run_open_panel calls this hook unchecked, so an opening without it is refused before
    // anything is held.
    if (!surroundings_.hooks.read_menu_input)
        return;
    // Stored before open_, so that settled, on seeing the panel open, measures from this opening
    // and not an earlier one.
    opened_at_ = MenuClock::now();
    open_ = true;
    held_until_released_.set();
    // The game stops on its way out of the call that opened the panel.
    if (surroundings_.hold_game)
        surroundings_.hold_game(true);
    {
        const std::scoped_lock lock(mutex_);
        open_asked_ = true;
        // Later openings only wake the thread. A new one first takes mutex_ in serve, so it waits
        // there until thread_ has been assigned.
        if (!thread_.id()) {
            Result<platform::Thread> started =
                platform::Thread::start({.name = "settings panel"}, [this] { serve(); });
            if (!started) {
                core::console_write(fmt::format("pcmenu: the panel's thread could not start: {}\n",
                                                started.error()));
                // Undoes the opening, as no thread would be there to let the game go.
                open_asked_ = false;
                open_ = false;
                if (surroundings_.hold_game)
                    surroundings_.hold_game(false);
                return;
            }
            thread_ = std::move(*started);
        }
    }
    wake_.notify_all();
}

void PanelHost::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return open_asked_ || stopping_; });
        if (stopping_)
            break;
        // Cleared before the panel runs, so a request made during the run is kept for the next
        // turn. The lock is let go because run_open_panel takes the same mutex itself.
        open_asked_ = false;
        lock.unlock();
        run_open_panel();
        lock.lock();
    }
    sdl_thread_ends();  // input reads the pads through SDL on this thread
}

void PanelHost::run_open_panel() {
    const PanelHooks& hooks = surroundings_.hooks;
    {
        const std::scoped_lock lock(mutex_);
        model_.emplace(SettingsFiles{hooks.graphics_ini, hooks.controllers_ini});
    }
    core::console_write("pcmenu: open; the game is held\n");

    const auto is_down = [](const std::function<bool()>& key) { return key && key(); };
    // Buttons down at this moment are ignored until released; otherwise the PLUS of the opening
    // pair would close the panel at the first poll.
    MenuReader reader(hooks.read_menu_input());
    bool f1_was_down = is_down(surroundings_.f1_down);
    bool close = false;
    while (!close) {
        {
            std::unique_lock lock(mutex_);
            // Paces the polls, 16 ms apart by default, yet a stop ends the wait at once.
            if (wake_.wait_for(lock, surroundings_.poll_period, [this] { return stopping_; }))
                break;
        }
        const MenuInput input = hooks.read_menu_input();
        const bool f1 = is_down(surroundings_.f1_down);
        close = f1 && !f1_was_down;
        f1_was_down = f1;

        std::optional<Change> captured;
        // Collected under the lock but applied after it is released, since apply locks mutex_
        // again to read the model's text.
        std::vector<Change> changes;
        {
            const std::scoped_lock lock(mutex_);
            PanelModel& model = *model_;
            if (model.capturing()) {
                if (is_down(surroundings_.escape_down))
                    model.cancel_capture();
                else if (hooks.first_key_name)
                    captured = model.capture(hooks.first_key_name());
                if (!model.capturing())
                    reader = MenuReader(input);  // the key that ended it must not act as well
                if (captured)
                    changes.push_back(*captured);
            } else {
                const MenuReader::Read read = reader.read(input, MenuClock::now());
                close = close || read.close;
                for (const Action action : read.actions) {
                    Outcome outcome = model.act(action);
                    close = close || outcome.close;
                    if (outcome.change)
                        changes.push_back(std::move(*outcome.change));
                }
            }
        }
        for (const Change& change : changes)
            apply(change);
        if (surroundings_.render)
            surroundings_.render();
    }

    {
        // Both change under check_mutex_, so a poll finds either an open panel or a closed one
        // with each pad still owing a release.
        const std::scoped_lock lock(check_mutex_);
        held_until_released_.set();
        open_ = false;
    }
    {
        const std::scoped_lock lock(mutex_);
        model_.reset();
    }
    // With the model gone, with_model finds nothing to draw, so this render takes the panel off
    // the screen before the game resumes.
    if (surroundings_.render)
        surroundings_.render();
    if (surroundings_.hold_game)
        surroundings_.hold_game(false);
    core::console_write("pcmenu: closed; the game goes on\n");
}

void PanelHost::apply(const Change& change) {
    core::console_write(fmt::format("pcmenu: {} = {}\n", change.key, change.value));
    // Or-ed in, so that changes made before the flags are next taken add up.
    flags_ |= flags_of(change.effect);
    if (change.file == SettingsFile::controllers) {
        if (surroundings_.hooks.controllers_changed)
            surroundings_.hooks.controllers_changed();
        return;
    }
    std::string text;
    {
        const std::scoped_lock lock(mutex_);
        text = model_->graphics_text();
    }
    // The last published options are the base, so successive changes build on one another; before
    // the first publish the start options serve. The shared pointer keeps the published ones alive
    // while base refers to them.
    const std::shared_ptr<const options::gfx_options> published = options::gfx_options_published();
    const options::gfx_options& base = published ? *published : surroundings_.start_options();
    const options::gfx_options live =
        options::with_live_settings(base, options::parse_gfx_options(text).options);
    options::gfx_options_publish(live);
    if (change.effect == Effect::window_mode && surroundings_.set_window_mode)
        surroundings_.set_window_mode(live.window);
    if (change.effect == Effect::frame_rate && surroundings_.set_frame_rate)
        surroundings_.set_frame_rate(live.frame_rate);
    if (change.effect == Effect::present_mode && surroundings_.set_pacer_mode)
        surroundings_.set_pacer_mode(live.pacer);
}

// The callback runs with mutex_ held, so it must not call with_model again or anything else that
// takes that mutex.
void PanelHost::with_model(const std::function<void(const PanelModel&)>& see) {
    const std::scoped_lock lock(mutex_);
    if (model_)
        see(*model_);
}

}  // namespace ks::display::panel
