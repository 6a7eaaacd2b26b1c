#include "core/exit.h"
#include "core/registry.h"
#include "display/display.h"
#include "services/input/hid.h"
#include "services/input/input.h"
#include "services/input/pads/system_xinput.h"

namespace ks::input {
namespace {

using core::does_nothing;
using core::handler;

Hooks hooks;

// KS_HIDLOG: who asks about which pad, once for each answer.
class StyleSetLog {
public:
    void note(NpadId id, core::GuestAddress caller, std::uint32_t styles) {
        constexpr std::size_t most_lines = 64;
        const std::scoped_lock lock(mutex_);
        if (seen_.size() < most_lines && seen_.emplace(id, caller, styles).second)
            core::buffered_printf("hidlog: GetNpadStyleSet(id %x) from %llx -> %d\n", id, caller,
                                  styles);
    }

private:
    std::mutex mutex_;
    std::set<std::tuple<NpadId, core::GuestAddress, std::uint32_t>> seen_;
};

void start() { game_hid().nn_hid_start(); }

void set_supported_styles(std::uint32_t styles) { game_hid().set_supported_styles(styles); }

void set_supported_ids(const NpadId* ids, std::size_t count) {
    constexpr std::size_t most_ids = 16;
    game_hid().set_supported_ids({ids, std::min(count, most_ids)});
}

std::uint32_t get_style_set(Ctx& c, const NpadId& id) {
    const std::uint32_t styles = game_hid().hid_npad_connected(id) ? full_key_style : 0;
    if (game_hid().switches().log_style_sets) {
        static StyleSetLog log;
        log.note(id, core::guest_caller(c), styles);
    }
    return styles;
}

void get_full_key_state(NpadState& state, const NpadId& id) {
    state = game_hid().full_key_state(id);
    if (hooks.pcmenu_check_open && hooks.pcmenu_check_open(id, state.controls.buttons))
        state.controls = {};
}

constexpr std::size_t keyboard_state_size = 48, touch_screen_state_size = 656;

// Every kind of state begins with its sampling number.
template <std::size_t size>
void get_empty_state(void* state) {
    std::memset(state, 0, size);
    store(state, game_hid().next_sampling_number());
}

void get_six_axis_state(SixAxisSensorState& state, const DeviceHandle& handle) {
    if (const auto sampled = game_hid().six_axis_state(handle))
        state = *sampled;
}

void start_six_axis_sensor(Ctx& c, const DeviceHandle& handle) {
    constexpr std::uint8_t last_position = 2, other_id = 16, handheld_id = 32;
    const std::uint8_t id = handle.npad_id;
    if (handle.position > last_position ||
        (id >= player_count && id != other_id && id != handheld_id))
        core::guest_trap(
            "nn::hid::StartSixAxisSensor with an invalid handle (the hid module "
            "refuses it and the SDK aborts, sdk 0x2505f4)",
            core::guest_caller(c));
}

void send_vibration(const DeviceHandle& handle, const VibrationValue& value) {
    game_hid().send_vibration(handle, value);
}

void initialize_vibration(const DeviceHandle& handle) { game_hid().reset_vibration(handle); }

constexpr core::Handler never_connected = handler<get_empty_state<sizeof(NpadState)>>;

constexpr core::host_handler_entry handlers[] = {
    {"nn::hid::InitializeKeyboard", does_nothing},
    {"nn::hid::GetKeyboardState", handler<get_empty_state<keyboard_state_size>>},
    {"nn::hid::InitializeNpad", handler<start>},
    {"nn::hid::SetSupportedNpadStyleSet", handler<set_supported_styles>},
    {"nn::hid::SetSupportedNpadIdType", handler<set_supported_ids>},
    {"nn::hid::SetNpadJoyHoldType", handler<start>},
    {"nn::hid::GetNpadStyleSet", handler<get_style_set>},
    {"nn::hid::GetNpadState(nn::hid::NpadFullKeyState*, unsigned int const&)",
     handler<get_full_key_state>},
    {"nn::hid::GetNpadState(nn::hid::NpadJoyDualState*, unsigned int const&)", never_connected},
    {"nn::hid::GetNpadState(nn::hid::NpadJoyLeftState*, unsigned int const&)", never_connected},
    {"nn::hid::GetNpadState(nn::hid::NpadJoyRightState*, unsigned int const&)", never_connected},
    {"nn::hid::GetNpadState(nn::hid::NpadHandheldState*, unsigned int const&)", never_connected},
    {"nn::hid::InitializeTouchScreen", does_nothing},
    {"nn::hid::GetTouchScreenState<16ul>", handler<get_empty_state<touch_screen_state_size>>},
    {"nn::hid::GetSixAxisSensorState", handler<get_six_axis_state>},
    {"nn::hid::StartSixAxisSensor", handler<start_six_axis_sensor>},
    {"nn::hid::SendVibrationValue", handler<send_vibration>},
    {"nn::hid::InitializeVibrationDevice", handler<initialize_vibration>},
};

}  // namespace

Hid& game_hid() {
    [[clang::no_destroy]] static WindowKeys keys(display::display_input());
    [[clang::no_destroy]] static Clock clock;
    [[clang::no_destroy]] static const Switches switches = Switches::from_environment();
    [[clang::no_destroy]] static Hid hid(
        switches, {.keys = keys,
                   .clock = clock,
                   .load_xinput = system_xinput,
                   .on_sequence_press = [](int step) { hooks.nvn_shot_step_request(step); }});
    return hid;
}

void hid_install(const Hooks& new_hooks) {
    hooks = new_hooks;
    core::register_handlers(handlers);
}

void hid_seq_note_name(std::string_view name) { game_hid().progress().note_name(name); }
void hid_seq_set_draws(std::int64_t draws) { game_hid().progress().set_draws(draws); }

PromptStyle pad_prompt_style() { return game_hid().prompts().pad_prompt_style(); }
bool pad_faces_by_label() { return game_hid().prompts().pad_faces_by_label(); }

std::string hid_synth_pad_report() { return game_hid().hid_synth_pad_report(); }

}  // namespace ks::input
