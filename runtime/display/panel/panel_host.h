// The settings panel as it runs: the opening rule that sees the game's polls, the hold of the
// game while the panel is open, the panel's own thread, which reads player 1 and drives the model,
// and what a change does at once. The host has one (see panel.h); tests make their own.
#pragma once

#include <atomic>
#include <bitset>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "display/panel/menu_input.h"
#include "display/panel/panel.h"
#include "display/panel/panel_model.h"
#include "options/gfx_options.h"
#include "platform/thread.h"

namespace ks::display::panel {

// The flags of overlay.h that a change raises for the renderer.
unsigned flags_of(Effect effect);

class PanelHost {
public:
    struct Surroundings {
        PanelHooks hooks;
        std::function<void(bool held)> hold_game;
        // Asks the renderer to take up the changes and show the panel: after each poll of the
        // open panel, for the game presents nothing while it is held, and once after it closed.
        std::function<void()> render;
        std::function<bool()> f1_down, escape_down;
        std::function<void(options::WindowMode)> set_window_mode;
        std::function<void(int frame_rate)> set_frame_rate;
        // The vertical sync's pacing half; its present mode is the renderer's (a change flag).
        std::function<void(options::PacerMode)> set_pacer_mode;
        // The settings of this run, which the panel's snapshots start from.
        std::function<const options::gfx_options&()> start_options;
        std::optional<double> open_after_seconds;  // KS_PCMENU_OPEN
        std::chrono::milliseconds poll_period{16};
    };

    explicit PanelHost(Surroundings surroundings);
    ~PanelHost();

    bool check_open(std::uint32_t npad_id, std::uint64_t buttons);
    bool is_open() const { return open_; }
    bool settled() const;
    unsigned take_flags() { return flags_.exchange(0); }

    void set_gpu_compose(bool on) { gpu_compose_ = on; }
    bool gpu_compose() const { return gpu_compose_; }

    // Calls `see` with the open panel's model under the panel's lock; nothing while it is closed.
    void with_model(const std::function<void(const PanelModel&)>& see);

private:
    void open();
    void serve();
    void run_open_panel();
    void apply(const Change& change);

    const Surroundings surroundings_;
    std::atomic<bool> open_ = false, gpu_compose_ = false;
    std::atomic<MenuClock::time_point> opened_at_{};
    std::atomic<unsigned> flags_ = 0;

    std::mutex check_mutex_;  // guards the opening rule's memory of the last poll
    bool f1_was_down_ = false, both_were_held_ = false;
    std::optional<MenuClock::time_point> first_poll_;
    bool opened_by_time_ = false;
    std::bitset<8> held_until_released_;

    std::mutex mutex_;  // guards what follows; taken after check_mutex_
    std::condition_variable wake_;
    bool open_asked_ = false, stopping_ = false;
    std::optional<PanelModel> model_;

    platform::Thread thread_;  // last: it runs on the members above
};

}  // namespace ks::display::panel
