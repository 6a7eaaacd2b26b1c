// KS_XINPUT_SYNTH: an XInput pad on slot 0 that the input sequence's keys press, so that an
// unattended run takes the path of a real pad.
#pragma once

#include <atomic>

#include "services/input/pads/xinput.h"
#include "services/input/script/scripted_input.h"

namespace ks::input {

class SyntheticPad : public XInputDevices {
public:
    explicit SyntheticPad(const ScriptedInput& script) : script_(script) {}

    std::optional<XInputState> get_state(int slot) override;
    void set_state(int slot, Motors motors) override;
    bool is_wireless(int) override { return false; }

    // Safe from any thread.
    std::string report() const;

private:
    const ScriptedInput& script_;
    XInputState state_;
    std::atomic<std::int64_t> reads_ = 0, changes_ = 0, writes_ = 0;
    std::atomic<std::uint16_t> last_low_ = 0, last_high_ = 0, largest_low_ = 0, largest_high_ = 0;
};

}  // namespace ks::input
