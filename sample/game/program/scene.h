// What the game looks like.
#pragma once

#include "sample/game/program/canvas.h"
#include "sample/game/program/effects.h"
#include "sample/game/rules/game.h"

namespace afterglow {

void draw_scene(Canvas& canvas, const Game& game, const Effects& effects, int frame);

}  // namespace afterglow
