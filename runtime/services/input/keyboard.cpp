#include "services/input/keyboard.h"

namespace ks::input {
namespace {

// A diagonal is as long as a straight push.
Stick within_circle(Stick stick) {
    constexpr std::int32_t diagonal_travel = 23170;
    if (stick.x == 0 || stick.y == 0)
        return stick;
    return {stick.x / full_travel * diagonal_travel, stick.y / full_travel * diagonal_travel};
}

Stick at_walking_pace(Stick stick) { return {stick.x * 2 / 5, stick.y * 2 / 5}; }

Stick stick_of_motion(display::MouseMotion motion, Duration elapsed,
                      const KeyboardSettings& settings) {
    constexpr double full_counts_per_second = 1200;
    constexpr Duration longest_gap = 100ms;
    constexpr Seconds one_frame{1.0 / 60};
    const Seconds span = elapsed > 0s && elapsed <= longest_gap ? elapsed : one_frame;
    const auto travel = [&](double counts) -> std::int32_t {
        const double speed = counts / span.count() * settings.mouse_sensitivity;
        return std::clamp(speed / full_counts_per_second, -1.0, 1.0) * full_travel;
    };
    return {travel(motion.x), travel(settings.mouse_invert_y ? motion.y : -motion.y)};
}

}  // namespace

SlotSet held_slots(const KeySource& keys, const KeyboardSettings* settings) {
    const auto is_down = [&](Key code) { return code != key::none && keys.is_down(code); };
    SlotSet held;
    for (std::size_t slot = 0; slot < slot_count; ++slot)
        held[slot] = settings ? std::ranges::any_of(settings->bindings[slot], is_down)
                              : is_down(key_slots[slot].fixed_key);
    return held;
}

Controls controls_of_slots(SlotSet held) {
    const Stick left = within_circle(slot_stick(held, left_stick_slots));
    return {slot_buttons(held), held[walk_slot] ? at_walking_pace(left) : left,
            within_circle(slot_stick(held, right_stick_slots))};
}

Key first_bindable_key(const KeySource& keys) {
    struct Run {
        Key first, last = first;
    };
    constexpr Run runs[] = {
        {key::mouse1, key::mouse2},
        {key::mouse3, key::mouse5},
        {'A', 'Z'},
        {'0', '9'},
        {key::left_shift, key::right_alt},
        {key::space},
        {key::tab},
        {key::enter},
        {key::backspace},
        {key::left, key::down},
        {key::page_up, key::home},
        {key::insert, key::del},
        {key::num0, key::num9},
        {key::f1 + 1, key::f12},
        {key::semicolon, key::grave},
        {key::left_bracket, key::apostrophe},
    };
    for (const Run run : runs) {
        for (Key code = run.first; code <= run.last; ++code) {
            if (keys.is_down(code))
                return code;
        }
    }
    return key::none;
}

void MouseCamera::steer(Stick& stick, KeySource& keys, const KeyboardSettings& settings,
                        bool pad_in_use, Time now) {
    constexpr Duration shortest_sample = 4ms;
    const bool on = settings.mouse_camera && keys.has_focus();
    keys.set_mouse_camera(on);
    if (!on) {
        sampled_at_.reset();
        return;
    }
    if (!sampled_at_ || now - *sampled_at_ >= shortest_sample) {
        sample_ =
            stick_of_motion(keys.take_mouse_motion(), now - sampled_at_.value_or(now), settings);
        sampled_at_ = now;
    }
    if (pad_in_use && !sample_.beyond(quarter_travel))
        return;
    stick = {std::clamp(stick.x + sample_.x, -full_travel, full_travel),
             std::clamp(stick.y + sample_.y, -full_travel, full_travel)};
}

}  // namespace ks::input
