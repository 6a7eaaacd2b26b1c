// The pads that SDL finds, and which player each one is. Input has no thread: whoever asks for a
// pad also looks for new devices and changed settings. Safe from any thread.
#pragma once

#include <ranges>

#include "services/input/pads/pad_device.h"
#include "services/input/settings/pad_config.h"

namespace ks::input {

// A device at one moment, for the test and mapping modes.
struct DeviceStatus {
    JoystickId id;
    std::string name, guid;
    int player = no_player;
    std::optional<DeviceTraits> traits;  // none if it is ignored
    std::vector<pad_source> active_sources;
    Controls controls;
};

class SdlPads {
public:
    // What the button prompts need to know of the gamepad that the first player holds.
    struct Looks {
        PromptStyle style;
        bool faces_by_label;
    };

    SdlPads(const Switches& switches, PadConfig& config, const Clock& clock)
        : switches_(switches), config_(config), clock_(clock) {}

    // Whether pads can be used; the first call decides. Nothing below may be called otherwise.
    bool pad_sdl_init();

    // Scans the devices and checks the settings file, each as often as it deserves unless forced.
    void pad_config_reload(bool force);

    bool pad_player_present(int player);
    std::optional<pad_sample> pad_player_sample(int player);
    void pad_rumble(int player, float low_amplitude, float high_amplitude);

    // The player's device counts as absent until one of its buttons is pressed.
    void pad_drop_player(int player);

    std::optional<Looks> active_gamepad();
    std::vector<DeviceStatus> devices();

private:
    struct pad_slot {
        JoystickId id = 0;  // 0 while the slot is free
        std::string name, guid;
        std::unique_ptr<PadDevice> device;  // null if it is ignored
        int player = no_player;
        bool dropped = false;
        Buttons last_buttons = 0;  // while player 1 has no pad
    };

    static constexpr std::size_t most_devices = 16;

    // All with the lock held.
    auto active() {
        return slots_ | std::views::filter([](const pad_slot& slot) { return !!slot.device; });
    }
    Buttons buttons_of(const pad_slot& slot) const;
    pad_slot* slot_of(int player);
    pad_slot* present_slot(int player);
    void maintain(bool force);
    void adopt_settings();
    void scan(Time now, bool force);
    void update_device_list();
    void connect(pad_slot& slot, JoystickId id);
    bool is_wanted(const pad_slot& slot, const DeviceTraits& traits);
    pad_slot* find_valve_device(std::uint16_t product, bool unless_seated);
    bool is_available(int player);
    int pad_choose_player(const std::string& guid);
    void seat(pad_slot& slot, int player);
    void seat_waiting_devices();
    void fill_first_player();

    const Switches& switches_;
    PadConfig& config_;
    const Clock& clock_;

    std::mutex mutex_;  // taken before that of the settings
    std::optional<bool> started_;
    std::shared_ptr<const PadSettings> settings_;
    std::array<pad_slot, most_devices> slots_;
    std::map<std::string, int> pad_remembered_players_;  // by GUID
    bool watching_for_first_player_ = false;
    Interval maintenance_{4ms}, device_list_{250ms}, settings_check_{1s};
};

}  // namespace ks::input
