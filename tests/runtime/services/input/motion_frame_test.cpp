// The pad's motion in the console's frame: a rotation of SDL's, with gravity where the console
// reports it.
#include "services/input/pads/motion_frame.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace ks::input {
namespace {

using testing::FloatNear;
using testing::Pointwise;

constexpr float gravity = 9.80665f, pi = std::numbers::pi_v<float>, tolerance = 1e-5f;

Vector3 scaled(const Vector3& v, float factor) {
    return {v[0] * factor, v[1] * factor, v[2] * factor};
}

float dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Rodrigues: `v` turned by `angle` about the unit `axis`, right-handed.
Vector3 turned(const Vector3& v, const Vector3& axis, float angle) {
    const Vector3 across = cross(axis, v);
    const float along = dot(axis, v) * (1 - std::cos(angle));
    Vector3 result;
    for (std::size_t i = 0; i < 3; ++i)
        result[i] = v[i] * std::cos(angle) + across[i] * std::sin(angle) + axis[i] * along;
    return result;
}

// The console's angular velocity, in revolutions a second, for SDL's in radians a second.
Vector3 console_turn(const Vector3& sdl) { return console_motion({}, sdl).angular_velocity; }

TEST(PadMotion, AtRestIsThatWithoutSensors) {
    const Motion rest = console_motion({0, gravity, 0}, {});
    EXPECT_THAT(rest.acceleration, Pointwise(FloatNear(tolerance), Motion{}.acceleration));
    EXPECT_THAT(rest.angular_velocity, Pointwise(FloatNear(tolerance), Motion{}.angular_velocity));
}

// A pad held tilted turns about each of SDL's axes. Seen from the pad, gravity turns the other
// way; the console must see it turn the other way about the axis of the turn it reports.
TEST(PadMotion, ATurnAboutEachAxisIsTheSameTurnOnTheConsole) {
    struct Row {
        const char* axis;
        Vector3 sdl, console;
    };
    const Row rows[] = {
        {"x", {1, 0, 0}, {-1, 0, 0}},
        {"y", {0, 1, 0}, {0, 0, 1}},
        {"z", {0, 0, 1}, {0, 1, 0}},
    };
    const Vector3 held = scaled({0.36f, 0.8f, 0.48f}, gravity);
    constexpr float rate = 3, seconds = 0.25f;  // radians a second
    for (const Row& row : rows) {
        const Vector3 reported = console_turn(scaled(row.sdl, rate));
        EXPECT_THAT(reported, Pointwise(FloatNear(tolerance), scaled(row.console, rate / (2 * pi))))
            << row.axis;

        const Vector3 before = console_motion(held, {}).acceleration;
        const Vector3 after =
            console_motion(turned(held, row.sdl, -rate * seconds), {}).acceleration;
        EXPECT_THAT(after,
                    Pointwise(FloatNear(tolerance), turned(before, row.console, -rate * seconds)))
            << row.axis;
    }
}

TEST(PadMotion, TheAngularVelocitysMapIsARotation) {
    const Vector3 x = console_turn({2 * pi, 0, 0}), y = console_turn({0, 2 * pi, 0}),
                  z = console_turn({0, 0, 2 * pi});
    EXPECT_NEAR(dot(cross(x, y), z), 1, tolerance);
    for (const Vector3& column : {x, y, z})
        EXPECT_NEAR(dot(column, column), 1, tolerance);
    EXPECT_NEAR(dot(x, y) + dot(y, z) + dot(z, x), 0, tolerance);
}

}  // namespace
}  // namespace ks::input
