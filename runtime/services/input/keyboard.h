// Keyboard and mouse as a pad: keys hold the slots that they are bound to, and the speed of the
// mouse pushes the right stick.
#pragma once

#include "display/window_input.h"
#include "services/input/clock.h"
#include "services/input/settings/pad_settings.h"

namespace ks::input {

// Where keys come from: the window, or a test.
class KeySource {
public:
    virtual ~KeySource() = default;
    virtual bool has_focus() const = 0;
    virtual bool is_down(Key code) const = 0;
    virtual void set_mouse_camera(bool on) = 0;
    virtual display::MouseMotion take_mouse_motion() = 0;
};

class WindowKeys : public KeySource {
public:
    explicit WindowKeys(display::WindowInput& window) : window_(window) {}

    bool has_focus() const override { return window_.has_focus(); }
    bool is_down(Key code) const override {
        return window_.is_down(code) && !(is_mouse_button(code) && window_.capture_click_held());
    }
    void set_mouse_camera(bool on) override { window_.set_mouse_camera(on); }
    display::MouseMotion take_mouse_motion() override { return window_.take_mouse_motion(); }

private:
    display::WindowInput& window_;
};

// Without `settings` the fixed layout applies.
SlotSet held_slots(const KeySource& keys, const KeyboardSettings* settings);

Controls controls_of_slots(SlotSet held);

// The first held key that a slot can be bound to by pressing it: neither Esc nor F1.
Key first_bindable_key(const KeySource& keys);

class MouseCamera {
public:
    // Adds the mouse to `stick`. A slow drift does not take the camera from a pad in use.
    void steer(Stick& stick, KeySource& keys, const KeyboardSettings& settings, bool pad_in_use,
               Time now);

private:
    std::optional<Time> sampled_at_;
    Stick sample_;
};

}  // namespace ks::input
