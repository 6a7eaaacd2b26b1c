/*
 * Runs the program's modes, one step a frame, and moves the world only in the demo and in play.
 * enter() changes the mode and keeps the world, as a pause needs; begin() puts a new world in
 * place first. Each step clears world_moved_ and move_world() sets it, so a frame in which the
 * world stood still has no events.
 */
#include "sample/game/rules/game.h"

#include <algorithm>

#include "sample/game/rules/autopilot.h"

namespace afterglow {
namespace {

constexpr int demo_serve_period = 40;
constexpr int final_score_frames = 360;

}  // namespace

void Game::step(const Controls& controls) {
    ++frames_in_mode_;
    world_moved_ = false;
    switch (mode_) {
    case Mode::demo: step_demo(controls); break;
    case Mode::playing: step_playing(controls); break;
    case Mode::paused:
        if (controls.pause || controls.action)
            enter(Mode::playing);
        break;
    case Mode::over:
        if (controls.action)
            begin(Mode::playing);
        else if (frames_in_mode_ > final_score_frames)
            begin(Mode::demo);
        break;
    }
}

void Game::enter(Mode mode) {
    mode_ = mode;
    frames_in_mode_ = 0;
}

void Game::begin(Mode mode) {
    world_ = World();
    enter(mode);
}

void Game::move_world(float steering, bool serve) {
    world_.step(steering, serve);
    world_moved_ = true;
}

void Game::step_demo(const Controls& controls) {
    // The new world does not move in this frame, so the press that starts the game is not taken as
    // a serve too.
    if (controls.action || controls.pause)
        begin(Mode::playing);
    else if (world_.is_over())
        begin(Mode::demo);
    else
        move_world(autopilot_steering(world_), frames_in_mode_ % demo_serve_period == 0);
}

void Game::step_playing(const Controls& controls) {
    if (controls.pause)
        return enter(Mode::paused);
    move_world(controls.steering, controls.action);
    // Comes before the check for the end, so that the last frame's points count.
    best_score_ = std::max(best_score_, world_.score());
    if (world_.is_over())
        enter(Mode::over);
}

}  // namespace afterglow
