// Afterglow, a brick-breaker.
#include <nn/oe.h>

#include <cstdio>
#include <cstdlib>

#include "sample/game/program/files.h"
#include "sample/game/program/pad.h"
#include "sample/game/program/scene.h"
#include "sample/game/program/screen.h"
#include "sample/game/program/speaker.h"

namespace afterglow {
namespace {

// Drops other messages up to the first exit request; those after it stay queued. An empty queue
// ends the loop with false.
bool is_asked_to_exit() {
    for (std::uint32_t message; nn::oe::TryPopNotificationMessage(&message);) {
        if (message == nn::oe::MessageExitRequest)
            return true;
    }
    return false;
}

void play() {
    mount_files();
    int saved_best = load_best_score();
    Game game(saved_best);
    // saved_best moves up with each save, so calling this on every frame of a finished game writes
    // once: from 300, a best of 450 is saved, and then 450 is no longer greater.
    const auto keep_best_score = [&] {
        if (game.best_score() > saved_best)
            save_best_score(saved_best = game.best_score());
    };

    Screen screen;
    Speaker speaker;
    Pad pad;
    Effects effects;
    Audience* const audience[] = {&effects, &speaker};
    Canvas canvas;
    int frame = 0;
    for (Controls controls; !(controls = pad.poll()).quit && !is_asked_to_exit(); ++frame) {
        game.step(controls);
        tell(audience, game.events());
        if (game.mode() != Game::Mode::paused)
            effects.step(game.world());
        if (game.mode() == Game::Mode::over)
            keep_best_score();
        draw_scene(canvas, game, effects, frame);
        screen.present(canvas);
    }
    // Keeps a best score from a game that was left before it was over.
    keep_best_score();
    std::printf("afterglow: score %d, best %d, after %d frames\n", game.world().score(),
                game.best_score(), frame);
}

}  // namespace
}  // namespace afterglow

// Within the section an exit request comes as a message, which gives play time to save and the
// screen time to finish its drawing.
extern "C" void nnMain() {
    nn::oe::Initialize();
    nn::oe::EnterExitRequestHandlingSection();
    try {
        afterglow::play();
    } catch (const afterglow::Failure& failure) {
        std::printf("afterglow: %s\n", failure.what());
        std::abort();
    }
    nn::oe::LeaveExitRequestHandlingSection();
}
