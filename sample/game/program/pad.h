// Player 1's controller. The host presents the keyboard as one, too.
#pragma once

#include <cstdint>

#include "sample/game/rules/game.h"

namespace afterglow {

class Pad {
public:
    Pad();

    // Once a frame.
    Controls poll();

private:
    std::uint64_t held_ = 0;
};

}  // namespace afterglow
