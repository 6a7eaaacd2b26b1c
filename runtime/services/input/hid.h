// The game's eight pads, put together from keyboard and mouse, SDL's or XInput's pads, and
// scripted input. Safe from any thread; the first call that needs the back ends starts them.
#pragma once

#include "services/input/keyboard.h"
#include "services/input/pads/synthetic_pad.h"
#include "services/input/prompt_choice.h"
#include "services/input/records.h"

namespace ks::input {

class Hid {
public:
    struct Surroundings {
        KeySource& keys;
        const Clock& clock;
        // Asked once, as the pads start, unless the synthetic pad stands in for XInput; none
        // where no library serves the pads.
        std::function<XInputDevices*()> load_xinput = [] { return nullptr; };
        std::function<void(int step)> on_sequence_press = [](int) {};
    };

    Hid(Switches switches, const Surroundings& surroundings);

    const Switches& switches() const { return switches_; }
    Progress& progress() { return progress_; }
    PadConfig& config() { return config_; }
    SdlPads& sdl_pads() { return sdl_pads_; }
    PromptChoice& prompts() { return prompts_; }

    void nn_hid_start();
    void set_supported_styles(std::uint32_t styles);
    void set_supported_ids(std::span<const NpadId> ids);

    // Every answer about a pad, the keyboard or the touch screen takes one.
    std::int64_t next_sampling_number() { return ++sampling_number_; }

    bool hid_npad_connected(NpadId id);
    NpadState full_key_state(NpadId id);

    // Nothing for a pad that has never been connected.
    std::optional<SixAxisSensorState> six_axis_state(DeviceHandle handle);

    void reset_vibration(DeviceHandle handle);
    void send_vibration(DeviceHandle handle, const VibrationValue& value);

    // The player's pad counts as absent until one of its buttons is pressed.
    void drop_pad(int player);

    // Whether real keys and pads count now.
    bool hid_keyboard_has_focus() const;

    // For a settings panel. The menu input is player 1's; its key stick is not rounded off.
    bool hid_key_down(Key code);
    Key hid_first_key_down() const;
    Controls hid_read_menu_input(bool swap_confirm);
    Buttons hid_sdl_pads_active();

    std::string hid_synth_pad_report() const;

private:
    struct hid_sixaxis_sampler {
        std::optional<Time> running_since;
        std::int64_t base = 0, sampling_number = 0;
    };
    using hid_vibration_slots = std::array<VibrationValue, 2>;  // by position

    [[nodiscard]] std::unique_lock<std::mutex> started();

    // All with the lock held.
    void start_back_ends();
    bool is_synthetic(int player) const { return switches_.synthetic_pad && player == 0; }
    bool has_keys(int player) const;
    bool pad_counts(int player) const { return is_synthetic(player) || hid_keyboard_has_focus(); }
    bool is_connected(NpadId id);
    SlotSet slots_held_by(int player, SlotSet without_fixed_key = {});
    std::optional<pad_sample> pad_of(int player);
    Controls keyboard_controls(int player);
    void read_player(int player, NpadState& state);
    void log_keyboard(const Controls& controls);
    VibrationValue* vibration_of(DeviceHandle handle);

    const Switches switches_;
    KeySource& keys_;
    const Clock& clock_;
    const std::function<XInputDevices*()> load_xinput_;

    // These guard themselves.
    Progress progress_;
    PadConfig config_{switches_};
    SdlPads sdl_pads_{switches_, config_, clock_};
    PromptChoice prompts_{switches_, config_, sdl_pads_};
    std::atomic<std::int64_t> sampling_number_ = 0;

    std::mutex mutex_;  // guards the rest; taken before the locks of the above
    ScriptedInput script_;
    SyntheticPad synthetic_pad_{script_};
    XInputPads xinput_pads_;
    MouseCamera mouse_;
    bool started_ = false, uses_sdl_ = false;
    int keyboard_player_ = no_player;
    std::uint32_t supported_styles_ = ~0u;
    std::bitset<player_count> supported_ids_ = ~0ull;
    Controls logged_controls_;
    std::array<hid_sixaxis_sampler, player_count> samplers_;
    std::array<hid_vibration_slots, player_count> vibrations_;
};

// The one that serves the game.
Hid& game_hid();

}  // namespace ks::input
