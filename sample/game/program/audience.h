// The parts of the program that follow the game's events as they happen: the effects and the sound.
#pragma once

#include <span>

#include "sample/game/rules/world.h"

namespace afterglow {

class Audience {
public:
    virtual ~Audience();
    virtual void hear(const Event& event) = 0;
};

// Tells each member of the audience of each event, in order.
void tell(std::span<Audience* const> audience, std::span<const Event> events);

}  // namespace afterglow
