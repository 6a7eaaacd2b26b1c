// controllers.ini on disk: read at the first use, watched for changes, and edited key by key.
// Safe from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "services/input/settings/pad_settings.h"
#include "services/input/switches.h"

namespace ks::input {

class PadConfig {
public:
    explicit PadConfig(const Switches& switches) : switches_(switches) {}

    const Path& path() const { return switches_.pad_config_path; }

    // A record never changes: a reload or an edit makes a new one.
    std::shared_ptr<const PadSettings> settings();
    void reload_if_changed();

    // The player that the keyboard drives beside SDL's pads, decided by the first call.
    int pad_keyboard_player();

    // An edit replaces the file as a whole, and takes effect only if that succeeds.
    Result<> pad_config_write_key(std::string_view section, std::string_view key,
                                  std::string_view value);
    Result<> pad_map_write_device(const std::string& guid, std::string_view name,
                                  const PadMapping& mapping);

    Result<> pad_set_button_prompts(PromptStyle style);
    Result<> pad_set_swap_confirm(bool on);
    Result<> pad_set_layout(Layout layout);
    Result<> pad_set_bind_controls(const std::optional<Rebinding>& rebinding);
    Result<> pad_set_keyboard_binding(std::size_t slot, KeyBinding keys);
    Result<> pad_set_mouse_camera(bool on);
    Result<> pad_set_mouse_sensitivity(std::string_view number);
    Result<> pad_set_mouse_invert_y(bool on);
    Result<> pad_reset_keyboard();

private:
    void write_missing_defaults() const;
    void pad_config_load();
    template <class Change>
    Result<> edit(Change change);

    const Switches& switches_;

    std::mutex mutex_;
    std::shared_ptr<const PadSettings> settings_;
    std::optional<std::chrono::nanoseconds> write_time_;  // at the system's own resolution

    std::once_flag keyboard_decided_;
    int keyboard_player_ = no_player;
};

}  // namespace ks::input
