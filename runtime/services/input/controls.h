// The controller that the game sees, whatever stands in for it: 16 buttons, two sticks, two motors.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace ks::input {

// Players are counted from 0, like the game's npad ids. Messages and settings count from 1.
constexpr int player_count = 8;
constexpr int no_player = -1;

constexpr int player_numbered(std::int64_t number) {
    return number >= 1 && number <= player_count ? static_cast<int>(number) - 1 : no_player;
}

// In the order of their bits.
enum class Button : std::uint8_t {
    // clang-format off
    a, b, x, y, stick_l, stick_r, l, r, zl, zr, plus, minus, left, up, right, down
    // clang-format on
};
constexpr std::size_t button_count = 16;
constexpr std::array<std::string_view, button_count> button_names = {
    "A",  "B",  "X",    "Y",     "STICK_L", "STICK_R", "L",     "R",
    "ZL", "ZR", "PLUS", "MINUS", "LEFT",    "UP",      "RIGHT", "DOWN"};

using Buttons = std::uint64_t;

constexpr std::size_t index_of(Button button) { return static_cast<std::size_t>(button); }

constexpr Buttons mask(std::same_as<Button> auto... buttons) {
    return ((Buttons{1} << index_of(buttons)) | ...);
}

constexpr std::int32_t full_travel = 32767;
constexpr std::int32_t half_travel = full_travel / 2;
constexpr std::int32_t quarter_travel = full_travel / 4;

// To the right and upwards.
struct Stick {
    std::int32_t x = 0, y = 0;

    bool beyond(std::int32_t travel) const { return std::abs(x) > travel || std::abs(y) > travel; }
    bool off_centre() const { return beyond(0); }
    bool operator==(const Stick&) const = default;
};

struct Controls {
    Buttons buttons = 0;
    Stick left, right;

    bool operator==(const Controls&) const = default;
};

using Vector3 = std::array<float, 3>;

// As it stands, that of a pad lying still.
struct Motion {
    Vector3 acceleration = {0, 0, -1};  // in G
    Vector3 angular_velocity = {};      // in revolutions a second

    bool operator==(const Motion&) const = default;
};

// One read of a device.
struct pad_sample {
    Controls controls;
    bool wired = true;
    Motion motion;
};

// The speeds of the motors for the low and the high band.
struct Motors {
    std::uint16_t low = 0, high = 0;

    static constexpr Motors of_amplitudes(float low, float high) {
        const auto speed = [](float amplitude) -> std::uint16_t {
            return amplitude >= 1 ? UINT16_MAX : amplitude > 0 ? amplitude * UINT16_MAX : 0;
        };
        return {speed(low), speed(high)};
    }

    bool running() const { return low != 0 || high != 0; }
    bool operator==(const Motors&) const = default;
};

}  // namespace ks::input
