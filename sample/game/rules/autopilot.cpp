#include "sample/game/rules/autopilot.h"

#include <algorithm>

namespace afterglow {
namespace {

constexpr float full_steering_distance = 50;
constexpr float aiming_reach = 40;        // how far from the paddle's centre it may take a ball
constexpr float aiming_strength = 0.08f;  // pixels on the paddle for each pixel to the brick
constexpr float urgent_height = 380;      // a falling ball below this comes before any gift

// Where the ball reaches the paddle's line, after its bounces off the side walls.
float landing_x(const Ball& ball) {
    const float left = field.left + ball_radius, right = field.right - ball_radius;
    float x = ball.centre.x + ball.direction.x / ball.direction.y * (paddle_y - ball.centre.y);
    while (x < left || x > right)
        x = 2 * (x < left ? left : right) - x;
    return x;
}

const Ball* lowest_falling_ball(const World& world) {
    const Ball* lowest = nullptr;
    for (const Ball& ball : world.balls()) {
        const bool can_be_saved = ball.direction.y > 0 && ball.centre.y < paddle_y;
        if (can_be_saved && (!lowest || ball.centre.y > lowest->centre.y))
            lowest = &ball;
    }
    return lowest;
}

float target_x(const World& world) {
    const Ball* ball = lowest_falling_ball(world);
    if (!world.gifts().empty() && (!ball || ball->centre.y < urgent_height))
        return world.gifts().front().centre.x;
    if (!ball)
        return field.centre().x;
    const float landing = landing_x(*ball);
    const float to_brick = world.bricks().back().centre.x - landing;
    return landing - std::clamp(to_brick * aiming_strength, -aiming_reach, aiming_reach);
}

}  // namespace

float autopilot_steering(const World& world) {
    const float distance = target_x(world) - world.paddle().centre().x;
    return std::clamp(distance / full_steering_distance, -1.f, 1.f);
}

}  // namespace afterglow
