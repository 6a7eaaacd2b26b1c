// What the program is doing: showing itself, being played, paused, or showing the final score.
#pragma once

#include "sample/game/rules/world.h"

namespace afterglow {

// The buttons are true only in the frame in which they go down.
struct Controls {
    float steering = 0;
    bool action = false;
    bool pause = false;
    bool quit = false;
};

class Game {
public:
    enum class Mode { demo, playing, paused, over };

    explicit Game(int best_score) : best_score_(best_score) {}

    void step(const Controls& controls);

    Mode mode() const { return mode_; }
    const World& world() const { return world_; }
    int best_score() const { return best_score_; }  // the demo's scores do not count

    // Of the last step.
    std::span<const Event> events() const {
        return world_moved_ ? world_.events() : std::span<const Event>();
    }

private:
    void enter(Mode mode);
    void begin(Mode mode);
    void move_world(float steering, bool serve);
    void step_demo(const Controls& controls);
    void step_playing(const Controls& controls);

    World world_;
    Mode mode_ = Mode::demo;
    int frames_in_mode_ = 0;
    int best_score_;
    bool world_moved_ = false;
};

}  // namespace afterglow
