// What the game and nn::hid pass each other.
#pragma once

#include "services/input/controls.h"

namespace ks::input {

using NpadId = std::uint32_t;

constexpr std::uint32_t full_key_style = 1;

enum class NpadAttributes : std::uint32_t { absent = 0, wireless = 1, wired = 3 };

struct NpadState {
    std::int64_t sampling_number = 0;
    Controls controls;
    NpadAttributes attributes = NpadAttributes::absent;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(NpadState) == 40);

// Of a six-axis sensor or a vibration device.
struct DeviceHandle {
    static constexpr std::uint8_t full_key_type = 3, generic_type = 8;

    std::uint8_t type = full_key_type;
    std::uint8_t npad_id = 0;
    std::uint8_t position = 0;  // 0 left, 1 right
    std::uint8_t unused = 0;
};

constexpr std::int64_t six_axis_period_ns = 5'000'000;

struct SixAxisSensorState {
    std::int64_t delta_time_ns = six_axis_period_ns;
    std::int64_t sampling_number = 0;
    Motion motion;
    Vector3 angle = {};
    std::array<Vector3, 3> direction = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::uint32_t attributes = 1;  // connected
    std::uint32_t reserved = 0;
};
static_assert(sizeof(SixAxisSensorState) == 96);

// As it stands, silence.
struct VibrationValue {
    float low_amplitude = 0, low_frequency = 160;
    float high_amplitude = 0, high_frequency = 320;
};

}  // namespace ks::input
