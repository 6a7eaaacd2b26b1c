// The least that satisfies the game where a PC has nothing to offer: no mouse reports, no touch
// screen, no friends, and file system contexts that mean nothing.
#include "sdk_image/sdk_image.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

// Only the size matters here: the host clears the whole object and reads none of it.
struct MouseState {
    std::uint8_t bytes[40];
};

struct TouchScreenState {
    std::uint8_t bytes[56];
};

void get_mouse_state(MouseState& state) { state = {}; }

// Gives one state, all zero, and returns how many were written: room for 16 gives 1, while room 0
// or less gives 0 and leaves `states` untouched.
int get_touch_screen_states(TouchScreenState* states, int room) {
    if (room <= 0)
        return 0;
    states[0] = {};
    return 1;
}

struct VibrationDeviceInfo {
    std::uint32_t type;
    std::uint32_t position;
};

// The type is the same for every handle, and the position is bit 24 of it: 0x01000003 gives 1 and
// 0x00000003 gives 0.
void get_vibration_device_info(VibrationDeviceInfo& info, const std::uint32_t& handle) {
    constexpr std::uint32_t linear_actuator = 1;
    constexpr unsigned position_bit = 24;
    info = {.type = linear_actuator, .position = bits(handle, position_bit, 1)};
}

// The check of the user decides the result. `count` is written only on success, so after an error
// it keeps its old value, and the list itself is never touched.
ResultCode get_friend_list(int& count, GuestAddress /*list*/, const std::uint64_t* uid) {
    const ResultCode result = sdk_image::friends_check_uid(uid, hooks().account_is_open_user(uid));
    if (result == ResultCode::success)
        count = 0;
    return result;
}

// One for each thread, so a context set on one is not seen by another.
thread_local void* fs_context = nullptr;

// Never returns null: threads that have set no context share the address of one static buffer, and
// setting null brings a thread back to it.
void* get_fs_context() {
    alignas(16) static std::uint8_t default_context[32];
    return fs_context ? fs_context : default_context;
}

void set_fs_context(void* context) { fs_context = context; }

// The channel count given for the active device.
constexpr int stereo = 2;

constexpr host_handler_entry handlers[] = {
    {"nn::hid::InitializeMouse", does_nothing},
    {"nn::hid::GetMouseState", handler<get_mouse_state>},
    {"nn::hid::GetTouchScreenStates<1ul>", handler<get_touch_screen_states>},
    {"nn::hid::GetVibrationDeviceInfo", handler<get_vibration_device_info>},
    {"nn::hid::SetNpadHandheldActivationMode", does_nothing},
    {"nn::hid::ShowControllerSupport", returns<ResultCode::success>},

    {"nn::friends::Initialize", returns<ResultCode::success>},
    {"nn::friends::GetFriendList", handler<get_friend_list>},
    {"nn::friends::Friend::Friend", does_nothing},
    {"nn::friends::UserPresence::UserPresence", does_nothing},
    {"nn::friends::UserPresence::Commit", returns<ResultCode::success>},

    {"nn::fs::GetCurrentThreadFsContext", handler<get_fs_context>},
    {"nn::fs::SetCurrentThreadFsContext", handler<set_fs_context>},

    {"nn::audio::GetActiveAudioDeviceChannelCountForOutput", returns<stereo>},
    {"nn::vi::SetLayerScalingMode", returns<ResultCode::success>},
};

}  // namespace

core::HandlerTable stand_in_handlers() { return handlers; }

}  // namespace ks::app
