/*
 * Turns SDL's accelerometer and gyroscope readings into the console's axes and units by one matrix
 * product, with a different scale for each.
 */
#include "services/input/pads/motion_frame.h"

#include <numbers>

namespace ks::input {
namespace {

constexpr float standard_gravity = 9.80665f;  // metres a second squared in one G
constexpr float radians_a_revolution = 2 * std::numbers::pi_v<float>;

Vector3 on_console_axes(const Vector3& sdl, float scale) {
    Vector3 console{};
    for (std::size_t row = 0; row < console.size(); ++row) {
        for (std::size_t column = 0; column < sdl.size(); ++column)
            console[row] += console_axes[row][column] * sdl[column];
        console[row] *= scale;
    }
    return console;
}

}  // namespace

// The minus turns holding force into gravity: a pad upside down, (0, -9.80665, 0) in SDL, gives
// (0, 0, 1).
Motion console_motion(const Vector3& acceleration, const Vector3& angular_velocity) {
    return {
        .acceleration = on_console_axes(acceleration, -1 / standard_gravity),
        .angular_velocity = on_console_axes(angular_velocity, 1 / radians_a_revolution),
    };
}

}  // namespace ks::input
