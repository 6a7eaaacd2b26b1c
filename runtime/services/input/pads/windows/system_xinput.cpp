/*
 * Finds an XInput library at run time and wraps its functions as XInputDevices. load_xinput keeps
 * the first library that has the one function it cannot do without, and system_xinput does this
 * once and hands out the same pads from then on. The wrapper holds bare pointers into the library,
 * so the library must stay loaded for as long as the wrapper lives.
 */
#include "services/input/pads/system_xinput.h"

#include "platform/windows/win32.h"

// After the system's base types.
#include <xinput.h>

namespace ks::input {
namespace {

using GetState = DWORD WINAPI(DWORD slot, XINPUT_STATE* state);
using SetState = DWORD WINAPI(DWORD slot, XINPUT_VIBRATION* vibration);
using GetCapabilities = DWORD WINAPI(DWORD slot, DWORD flags, XINPUT_CAPABILITIES* capabilities);

template <class Function>
Function* entry_point(HMODULE library, const char* name) {
    // A missing name gives null, which the casts keep. Nothing checks the signature, so Function
    // must match the name.
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

class XInputLibrary final : public XInputDevices {
public:
    XInputLibrary(GetState* get_state, SetState* set_state, GetCapabilities* get_capabilities)
        : get_state_(get_state), set_state_(set_state), get_capabilities_(get_capabilities) {}

    std::optional<XInputState> get_state(int slot) override {
        XINPUT_STATE state{};
        // The range is tested first, as -1 would turn into 4294967295 in the DWORD parameter.
        // Every result but ERROR_SUCCESS counts as no pad.
        if (slot < 0 || slot >= xinput_slot_count || get_state_(slot, &state) != ERROR_SUCCESS)
            return std::nullopt;
        const XINPUT_GAMEPAD& pad = state.Gamepad;
        return XInputState{.buttons = pad.wButtons,
                           .left_trigger = pad.bLeftTrigger,
                           .right_trigger = pad.bRightTrigger,
                           .left_x = pad.sThumbLX,
                           .left_y = pad.sThumbLY,
                           .right_x = pad.sThumbRX,
                           .right_y = pad.sThumbRY};
    }

    // Without the entry point the pads do not vibrate.
    void set_state(int slot, Motors motors) override {
        XINPUT_VIBRATION vibration{.wLeftMotorSpeed = motors.low, .wRightMotorSpeed = motors.high};
        if (set_state_ && slot >= 0 && slot < xinput_slot_count)
            set_state_(slot, &vibration);
    }

    // A pad whose capabilities cannot be read counts as wired.
    bool is_wireless(int slot) override {
        XINPUT_CAPABILITIES capabilities{};
        return get_capabilities_ && slot >= 0 && slot < xinput_slot_count &&
               get_capabilities_(slot, 0, &capabilities) == ERROR_SUCCESS &&
               (capabilities.Flags & XINPUT_CAPS_WIRELESS) != 0;
    }

private:
    GetState* const get_state_;
    SetState* const set_state_;
    GetCapabilities* const get_capabilities_;
};

}  // namespace

LoadedXInput load_xinput(std::span<const char* const> libraries) {
    for (const char* name : libraries) {
        const HMODULE library = LoadLibraryA(name);
        if (!library)
            continue;
        // Only this entry point is required; the other two may be null, and the wrapper tests them
        // before it calls them.
        if (GetState* get_state = entry_point<GetState>(library, "XInputGetState")) {
            return {std::make_unique<XInputLibrary>(
                        get_state, entry_point<SetState>(library, "XInputSetState"),
                        entry_point<GetCapabilities>(library, "XInputGetCapabilities")),
                    name};
        }
        // No pointer into this library has been kept, so it can go before the next name is tried.
        FreeLibrary(library);
    }
    return {};
}

XInputDevices* system_xinput() {
    // Initialised once even if several threads arrive together, and not destroyed at exit, so the
    // pointer stays valid during shutdown.
    [[clang::no_destroy]] static const LoadedXInput loaded = load_xinput(xinput_libraries);
    return loaded.pads.get();
}

}  // namespace ks::input
