#include "services/input/hid.h"

#include "core/trace.h"
#include "display/latency_trace.h"
#include "display/prompts.h"

namespace ks::input {
namespace {

using core::buffered_printf;

// A stick pushed more than halfway is also a button: left, up, right, down.
Buttons stick_buttons(const Controls& controls) {
    const auto directions = [](Stick stick) -> Buttons {
        return (stick.x < -half_travel) | (stick.y > half_travel) << 1 |
               (stick.x > half_travel) << 2 | (stick.y < -half_travel) << 3;
    };
    return directions(controls.left) << left_stick_slots | directions(controls.right)
                                                               << right_stick_slots;
}

void merge(Controls& controls, const Controls& pad) {
    controls.buttons |= pad.buttons;
    if (pad.left.off_centre())
        controls.left = pad.left;
    if (pad.right.off_centre())
        controls.right = pad.right;
}

InputKind kind_in_use(const Controls& keys, const Controls& pad) {
    if (pad.buttons != 0 || pad.left.beyond(half_travel) || pad.right.beyond(half_travel))
        return InputKind::pad;
    if (keys.buttons != 0 || keys.left.off_centre() || keys.right.beyond(quarter_travel))
        return InputKind::keyboard;
    return InputKind::unknown;
}

Buttons with_a_and_b_exchanged(Buttons buttons) {
    constexpr Buttons both = mask(Button::a, Button::b);
    return std::has_single_bit(buttons & both) ? buttons ^ both : buttons;
}

}  // namespace

Hid::Hid(Switches switches, const Surroundings& surroundings)
    : switches_(std::move(switches)),
      keys_(surroundings.keys),
      clock_(surroundings.clock),
      load_xinput_(surroundings.load_xinput),
      script_(switches_.script, progress_, clock_, surroundings.on_sequence_press),
      xinput_pads_(switches_.layout == "label", clock_) {}

std::unique_lock<std::mutex> Hid::started() {
    std::unique_lock lock(mutex_);
    if (!std::exchange(started_, true))
        start_back_ends();
    return lock;
}

void Hid::nn_hid_start() { started().unlock(); }

// XInput is there before SDL is tried, so that it can take over at once when SDL cannot start.
void Hid::start_back_ends() {
    if (switches_.synthetic_pad) {
        buffered_printf(
            "nn::hid: SYNTHETIC XInput pad on slot 0, driven by the input sequence "
            "(test aid; the sequence's keyboard path is off)\n");
        xinput_pads_.use(&synthetic_pad_);
    } else {
        xinput_pads_.use(load_xinput_());
    }
    if (!switches_.synthetic_pad && !switches_.xinput_only) {
        uses_sdl_ = sdl_pads_.pad_sdl_init();
        if (!uses_sdl_)
            buffered_printf("nn::hid: SDL could not start, falling back to XInput\n");
    }
    if (uses_sdl_) {
        keyboard_player_ = config_.pad_keyboard_player();
        buffered_printf("nn::hid: pads through SDL3; keyboard = player %d\n", keyboard_player_ + 1);
    } else {
        keyboard_player_ = player_numbered(switches_.keyboard_player.value_or(1));
        buffered_printf("nn::hid: XInput %s; keyboard = player %d; buttons by %s\n",
                        xinput_pads_.available() ? "available" : "NOT available (no pads)",
                        keyboard_player_ + 1, xinput_pads_.by_label() ? "label" : "position");
    }
}

void Hid::set_supported_styles(std::uint32_t styles) {
    const std::scoped_lock lock(mutex_);
    supported_styles_ = styles;
}

void Hid::set_supported_ids(std::span<const NpadId> ids) {
    const std::scoped_lock lock(mutex_);
    for (NpadId id = 0; id < player_count; ++id)
        supported_ids_[id] = std::ranges::count(ids, id) != 0;
}

bool Hid::hid_keyboard_has_focus() const {
    return !switches_.script.shuts_out_live_input() && keys_.has_focus();
}

bool Hid::has_keys(int player) const {
    return !is_synthetic(player) &&
           (player == keyboard_player_ || (player == 0 && switches_.script.hid_scripted_input()));
}

bool Hid::is_connected(NpadId id) {
    if (id >= player_count || !(supported_styles_ & full_key_style) || !supported_ids_[id])
        return false;
    return has_keys(id) ||
           (uses_sdl_ ? sdl_pads_.pad_player_present(id) : xinput_pads_.hid_pad_connection_log(id));
}

bool Hid::hid_npad_connected(NpadId id) {
    const auto lock = started();
    return is_connected(id);
}

SlotSet Hid::slots_held_by(int player, SlotSet without_fixed_key) {
    SlotSet fixed = player == 0 ? fixed_slots(script_.held_keys()) : SlotSet();
    SlotSet bound;
    if (player == keyboard_player_ && hid_keyboard_has_focus()) {
        if (uses_sdl_)
            bound = held_slots(keys_, &config_.settings()->keyboard);
        else
            fixed |= held_slots(keys_, nullptr);
    }
    return bound | (fixed & ~without_fixed_key);
}

std::optional<pad_sample> Hid::pad_of(int player) {
    return uses_sdl_ ? sdl_pads_.pad_player_sample(player) : xinput_pads_.sample(player);
}

Controls Hid::keyboard_controls(int player) {
    Controls controls = controls_of_slots(slots_held_by(player));
    if (uses_sdl_ && player == keyboard_player_ && !switches_.script.shuts_out_live_input())
        mouse_.steer(controls.right, keys_, config_.settings()->keyboard,
                     prompts_.last_used() == InputKind::pad, clock_.now());
    return controls;
}

void Hid::read_player(int player, NpadState& state) {
    const pad_sample pad = pad_of(player).value_or(pad_sample{});
    const Controls from_pad = pad_counts(player) ? pad.controls : Controls{};
    const Controls from_keys = has_keys(player) ? keyboard_controls(player) : Controls{};
    state.attributes = pad.wired ? NpadAttributes::wired : NpadAttributes::wireless;
    state.controls = from_keys;
    merge(state.controls, from_pad);

    if (player == 0) {
        if (const InputKind kind = kind_in_use(from_keys, from_pad); kind != InputKind::unknown)
            prompts_.pad_input_kind_note(kind);
        display::prompts_update(prompts_.prompt_settings());
        script_.replay_or_record(state.controls);
    }
    state.controls.buttons |= stick_buttons(state.controls);
    if (switches_.log_keyboard && player == keyboard_player_)
        log_keyboard(state.controls);
    if (player == 0)
        display::l1_note_poll(state.controls.buttons, script_.counted_polls());
}

NpadState Hid::full_key_state(NpadId id) {
    const auto lock = started();
    NpadState state{.sampling_number = next_sampling_number()};
    if (id == 0)
        script_.begin_poll();
    if (is_connected(id))
        read_player(id, state);
    return state;
}

void Hid::log_keyboard(const Controls& controls) {
    if (std::exchange(logged_controls_, controls) != controls)
        buffered_printf("kbm: player %u buttons %llx left %d %d right %d %d\n",
                        keyboard_player_ + 1, controls.buttons, controls.left.x, controls.left.y,
                        controls.right.x, controls.right.y);
}

std::optional<SixAxisSensorState> Hid::six_axis_state(DeviceHandle handle) {
    if ((handle.type != DeviceHandle::full_key_type && handle.type != DeviceHandle::generic_type) ||
        handle.npad_id >= player_count)
        return std::nullopt;
    const auto lock = started();
    hid_sixaxis_sampler& sampler = samplers_[handle.npad_id];
    if (is_connected(handle.npad_id)) {
        const Time now = clock_.now();
        if (!sampler.running_since)
            sampler = {.running_since = now, .base = sampler.sampling_number};
        sampler.sampling_number =
            sampler.base + (now - *sampler.running_since) / Duration(six_axis_period_ns) + 1;
    } else {
        sampler.running_since.reset();
    }
    if (sampler.sampling_number == 0)
        return std::nullopt;
    return SixAxisSensorState{.sampling_number = sampler.sampling_number,
                              .motion = pad_of(handle.npad_id).value_or(pad_sample{}).motion};
}

VibrationValue* Hid::vibration_of(DeviceHandle handle) {
    if (handle.type != DeviceHandle::full_key_type || handle.npad_id >= player_count)
        return nullptr;
    hid_vibration_slots& slots = vibrations_[handle.npad_id];
    return handle.position < slots.size() ? &slots[handle.position] : nullptr;
}

void Hid::reset_vibration(DeviceHandle handle) {
    const std::scoped_lock lock(mutex_);
    if (VibrationValue* const slot = vibration_of(handle))
        *slot = {};
}

// A PC pad has one motor for each band, where the console's has both bands on each side.
void Hid::send_vibration(DeviceHandle handle, const VibrationValue& value) {
    const auto lock = started();
    VibrationValue* const slot = vibration_of(handle);
    if (!slot)
        return;
    *slot = value;
    const int player = handle.npad_id;
    const auto [left, right] = pad_counts(player) ? vibrations_[player] : hid_vibration_slots{};
    const float low = std::max(left.low_amplitude, right.low_amplitude);
    const float high = std::max(left.high_amplitude, right.high_amplitude);
    if (uses_sdl_)
        sdl_pads_.pad_rumble(player, low, high);
    else
        xinput_pads_.rumble(player, Motors::of_amplitudes(low, high));
}

void Hid::drop_pad(int player) {
    const auto lock = started();
    if (uses_sdl_)
        sdl_pads_.pad_drop_player(player);
    else
        xinput_pads_.drop(player);
}

bool Hid::hid_key_down(Key code) {
    const auto lock = started();
    return script_.held_keys()[code] || (hid_keyboard_has_focus() && keys_.is_down(code));
}

Key Hid::hid_first_key_down() const {
    return hid_keyboard_has_focus() ? first_bindable_key(keys_) : key::none;
}

Controls Hid::hid_read_menu_input(bool swap_confirm) {
    using enum Button;
    constexpr Buttons menu_buttons = mask(a, b, plus, minus, left, up, right, down);
    const auto lock = started();
    const SlotSet held = slots_held_by(0, mask(plus, minus));
    Controls controls{slot_buttons(held) & menu_buttons, slot_stick(held, left_stick_slots), {}};
    if (const auto pad = uses_sdl_ && hid_keyboard_has_focus() ? pad_of(0) : std::nullopt) {
        const Buttons buttons = pad->controls.buttons;
        merge(controls, {.buttons = swap_confirm ? with_a_and_b_exchanged(buttons) : buttons,
                         .left = pad->controls.left});
    }
    return controls;
}

Buttons Hid::hid_sdl_pads_active() {
    const auto lock = started();
    const auto pad = uses_sdl_ && hid_keyboard_has_focus() ? pad_of(0) : std::nullopt;
    return pad ? pad->controls.buttons : 0;
}

std::string Hid::hid_synth_pad_report() const {
    return switches_.synthetic_pad ? synthetic_pad_.report() : "";
}

}  // namespace ks::input
