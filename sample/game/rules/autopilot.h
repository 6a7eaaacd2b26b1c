// Plays the game while nobody else does.
#pragma once

#include "sample/game/rules/world.h"

namespace afterglow {

float autopilot_steering(const World& world);

}  // namespace afterglow
