// One game, from the first serve to the last ball. It moves in steps of one frame and uses only
// exactly rounded arithmetic, so the same input gives the same game on every machine.
#pragma once

#include <span>
#include <vector>

#include "sample/game/rules/levels.h"

namespace afterglow {

struct Ball {
    Point centre;
    Point direction;  // of length 1

    Rect bounds() const { return Rect::around(centre, {2 * ball_radius, 2 * ball_radius}); }
};

struct FallingGift {
    Point centre;
    Gift kind;
};

// What there is to see and hear of a step.
struct Event {
    enum Kind { start, serve, wall, paddle, armour, brick, gift, ball_lost, wall_cleared };

    Kind kind;
    Point where;
    int row = 0;     // of a brick
    int points = 0;  // for a brick
    int streak = 0;  // bricks broken since the paddle was last touched
};

class World {
public:
    World();

    // `steering` runs from -1 (left) to 1.
    void step(float steering, bool serve);

    std::span<const Event> events() const { return events_; }  // of the last step
    std::span<const Brick> bricks() const { return bricks_; }
    std::span<const Ball> balls() const { return balls_; }
    std::span<const FallingGift> gifts() const { return gifts_; }
    Rect paddle() const;

    int score() const { return score_; }
    int level() const { return level_; }
    int lives() const { return lives_; }
    bool is_over() const { return lives_ == 0; }
    bool awaits_serve() const { return awaits_serve_; }
    bool is_on_fire() const { return fire_frames_ > 0; }

private:
    void prepare_serve();
    void move_paddle(float steering);
    void move_ball(Ball& ball);
    void move_along(Ball& ball, float Point::* axis, float distance);
    bool strike_brick(const Ball& ball);
    void bounce_off_paddle(Ball& ball);
    void move_gifts();
    void split_balls();
    void end_rally_if_decided();

    std::vector<Event> events_;
    std::vector<Brick> bricks_;
    std::vector<Ball> balls_;
    std::vector<FallingGift> gifts_;
    float paddle_x_ = field.centre().x, paddle_speed_ = 0, ball_speed_ = 0;
    int score_ = 0, level_ = 1, lives_ = 3, streak_ = 0, fire_frames_ = 0;
    bool awaits_serve_ = true, has_started_ = false;
};

}  // namespace afterglow
