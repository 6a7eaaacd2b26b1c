/*
 * Moves the world by one frame and records what happened as events. step() drops the last frame's
 * events and moves the paddle; then it either keeps the ball on the paddle until the serve, or
 * moves the balls, then the gifts, and last looks whether the rally is decided. That order counts:
 * balls that fell out are gone before a caught gift could split them. prepare_serve() starts each
 * rally afresh, while score, level and lives carry over.
 */
#include "sample/game/rules/world.h"

#include <algorithm>
#include <utility>

#include "sample/game/rules/paddle_width.h"

namespace afterglow {
namespace {

// Speeds are in pixels a frame.
constexpr float paddle_top_speed = 13, paddle_response = 0.3f;
constexpr float serve_speed = 7, speed_per_level = 0.5f, speed_per_return = 0.12f, top_speed = 12;
constexpr float gift_speed = 3.5f;

constexpr int moves_per_step = 4;      // few enough pixels each that no ball jumps a corner
constexpr float widest_return = 1.5f;  // sideways for 1 upwards, off the paddle's very end
constexpr float serve_slope = 0.35f, split_slope = 0.6f;
constexpr int points_per_brick = 10, top_multiplier = 8, points_per_wall = 500;
constexpr int fire_duration = 300;
constexpr std::size_t most_balls = 9;

Point upwards(float slope) { return Point{slope, -1}.unit(); }

bool is_in_a_wall(const Ball& ball) {
    const Rect bounds = ball.bounds();
    return bounds.left < field.left || bounds.right > field.right || bounds.top < field.top;
}

}  // namespace

World::World() : bricks_(build_wall(1)) { prepare_serve(); }

Rect World::paddle() const {
    return Rect::around({paddle_x_, paddle_y}, {float(paddle_width()), paddle_height});
}

void World::step(float steering, bool serve) {
    events_.clear();
    if (is_over())
        return;
    if (!std::exchange(has_started_, true))
        events_.push_back({Event::start, field.centre()});

    move_paddle(steering);
    if (awaits_serve_) {
        balls_[0].centre.x = paddle_x_;
        if (serve) {
            awaits_serve_ = false;
            balls_[0].direction = upwards(paddle_speed_ < 0 ? -serve_slope : serve_slope);
            events_.push_back({Event::serve, balls_[0].centre});
        }
        return;
    }

    fire_frames_ = std::max(fire_frames_ - 1, 0);
    for (Ball& ball : balls_)
        move_ball(ball);
    std::erase_if(balls_, [](const Ball& ball) { return ball.bounds().top > field.bottom; });
    move_gifts();
    end_rally_if_decided();
}

void World::prepare_serve() {
    // The ball touches the paddle's top without overlapping it, and has no direction until the
    // serve.
    balls_.assign(1, {{paddle_x_, paddle().top - ball_radius}, {}});
    gifts_.clear();
    // Level 3 serves at 8 pixels a frame; from level 11 on it is the top speed.
    ball_speed_ = std::min(serve_speed + speed_per_level * (level_ - 1), top_speed);
    streak_ = fire_frames_ = 0;
    awaits_serve_ = true;
}

void World::move_paddle(float steering) {
    const float reach = paddle().size().x / 2;
    // Goes 0.3 of the way to the wanted speed in each frame: full steering from rest gives 3.9,
    // then 6.63.
    paddle_speed_ += (steering * paddle_top_speed - paddle_speed_) * paddle_response;
    paddle_x_ = std::clamp(paddle_x_ + paddle_speed_, field.left + reach, field.right - reach);
}

void World::move_ball(Ball& ball) {
    for (int move = 0; move < moves_per_step; ++move) {
        move_along(ball, &Point::x, ball_speed_ / moves_per_step);
        move_along(ball, &Point::y, ball_speed_ / moves_per_step);
        // A climbing ball is left alone, or one that still overlaps the paddle after its bounce
        // would bounce again and gain speed twice.
        if (ball.direction.y > 0 && ball.bounds().overlaps(paddle()))
            bounce_off_paddle(ball);
    }
}

// One axis at a time, so that it is plain which way a blocked ball turns.
void World::move_along(Ball& ball, float Point::* axis, float distance) {
    // The move is tried on a copy. When it is blocked the ball keeps its place and only turns, so
    // it does not enter what stopped it.
    Ball moved = ball;
    moved.centre.*axis += ball.direction.*axis * distance;
    const bool at_wall = is_in_a_wall(moved);
    if (at_wall)
        events_.push_back({Event::wall, moved.centre});
    if (at_wall || strike_brick(moved))
        ball.direction.*axis *= -1;
    else
        ball = moved;
}

// Whether a brick stops the ball. A burning ball goes through them all.
bool World::strike_brick(const Ball& ball) {
    const auto brick = std::ranges::find_if(bricks_, [&](const Brick& candidate) {
        return candidate.bounds().overlaps(ball.bounds());
    });
    if (brick == bricks_.end())
        return false;
    // The exchange takes the armour off in either case; a burning ball goes on to break the brick
    // with the same hit.
    if (std::exchange(brick->armoured, false) && !is_on_fire()) {
        events_.push_back({Event::armour, brick->centre, brick->row});
        return true;
    }

    // The third brick of a streak gives 30 points, the eighth and later ones 80.
    const int points = points_per_brick * std::min(++streak_, top_multiplier);
    score_ += points;
    events_.push_back({Event::brick, brick->centre, brick->row, points, streak_});
    if (brick->gift != Gift::none)
        gifts_.push_back({brick->centre, brick->gift});
    // `brick` is not valid after this, so the event and the gift are made first. The other bricks
    // keep their order.
    bricks_.erase(brick);
    return !is_on_fire();
}

void World::bounce_off_paddle(Ball& ball) {
    // On a paddle 120 wide, 30 pixels right of its centre gives 0.5, a slope of 0.75 and the
    // direction {0.6, -0.8}. The clamp is for a ball whose centre is past the paddle's end.
    const float off_centre = (ball.centre.x - paddle_x_) / (paddle().size().x / 2);
    ball.direction = upwards(std::clamp(off_centre, -1.f, 1.f) * widest_return);
    ball_speed_ = std::min(ball_speed_ + speed_per_return, top_speed);
    streak_ = 0;
    events_.push_back({Event::paddle, {ball.centre.x, paddle().top}});
}

void World::move_gifts() {
    for (FallingGift& gift : gifts_) {
        gift.centre.y += gift_speed;
        if (!Rect::around(gift.centre, gift_size).overlaps(paddle()))
            continue;
        events_.push_back({Event::gift, gift.centre});
        // Gift::none marks the gift as caught, and the erasure below drops it.
        if (std::exchange(gift.kind, Gift::none) == Gift::fire)
            fire_frames_ = fire_duration;
        else
            split_balls();
    }
    std::erase_if(gifts_, [](const FallingGift& gift) {
        return gift.kind == Gift::none || gift.centre.y > field.bottom + gift_size.y;
    });
}

void World::split_balls() {
    for (const float slope : {-split_slope, split_slope}) {
        // Checked for each new ball, so eight balls become nine and not ten.
        if (!balls_.empty() && balls_.size() < most_balls)
            balls_.push_back({balls_[0].centre, upwards(slope)});
    }
}

void World::end_rally_if_decided() {
    // Tested first, so that when the last brick and the last ball go in one frame the wall is
    // cleared and no life is lost.
    if (bricks_.empty()) {
        score_ += points_per_wall;
        events_.push_back({Event::wall_cleared, field.centre()});
        bricks_ = build_wall(++level_);
        prepare_serve();
    } else if (balls_.empty()) {
        events_.push_back({Event::ball_lost, {paddle_x_, paddle_y}});
        // prepare_serve() clears them too, but it is not called once the last life is gone.
        gifts_.clear();
        if (--lives_ > 0)
            prepare_serve();
    }
}

}  // namespace afterglow
