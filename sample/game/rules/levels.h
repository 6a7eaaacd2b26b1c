// The walls of bricks, one for each level.
#pragma once

#include <vector>

#include "sample/game/rules/geometry.h"

namespace afterglow {

enum class Gift { none, split, fire };

constexpr int wall_rows = 8;

struct Brick {
    Point centre;
    int row;
    bool armoured;  // takes one more hit
    Gift gift;

    Rect bounds() const { return Rect::around(centre, brick_size); }
};

// Levels count from 1; after the last wall the first comes again.
std::vector<Brick> build_wall(int level);

}  // namespace afterglow
