/*
 * Turns the drawing of a level's wall into a list of bricks. build_wall() goes through the drawing
 * row by row and makes a brick of each sign but the blank. The last brick in the list is therefore
 * in the lowest row that has any, and the autopilot aims at that one.
 */
#include "sample/game/rules/levels.h"

#include <string_view>

namespace afterglow {
namespace {

// Each string must have this many characters, since build_wall() reads that many from it.
constexpr int wall_columns = 11;
constexpr Point pitch = {64, 28};
// x is 640 - 64 * 10 / 2 = 320, so the last column lies at 960 and the wall is centred in the
// field.
constexpr Point first_brick = {field.centre().x - pitch.x * (wall_columns - 1) / 2, 104};

// o is a brick and # an armoured one; S and F hold the gifts split and fire.
// clang-format off
constexpr std::string_view walls[][wall_rows] = {
    {"o#ooo#ooo#o",
     "ooooooooooo",
     "ooFoooooFoo",
     "ooooooooooo",
     "oooooSooooo",
     " ooooooooo ",
     "  oSoooSo  ",
     "    ooo    "},

    {"#         #",
     "oo   #   oo",
     "oFo ooo oFo",
     " ooooSoooo ",
     "  oSoooSo  ",
     "    ooo    ",
     "    oFo    ",
     "   ## ##   "},

    {"     #     ",
     "    oFo    ",
     " o ooooo o ",
     "oSoo###ooSo",
     "oooo#S#oooo",
     " o ooooo o ",
     "    oFo    ",
     "     #     "},

    {"ooo ooo ooo",
     "oFo oSo oFo",
     "ooo ooo ooo",
     "### ### ###",
     "           ",
     "  ooo ooo  ",
     "o oSo oSo o",
     "# ### ### #"},
};
// clang-format on

Gift gift_of(char sign) {
    return sign == 'S' ? Gift::split : sign == 'F' ? Gift::fire : Gift::none;
}

}  // namespace

std::vector<Brick> build_wall(int level) {
    // Level 5 gives index 4 % 4 = 0, the first wall.
    const auto& wall = walls[(level - 1) % std::size(walls)];
    std::vector<Brick> bricks;
    for (int row = 0; row < wall_rows; ++row) {
        for (int column = 0; column < wall_columns; ++column) {
            if (const char sign = wall[row][column]; sign != ' ') {
                const Point centre = first_brick + Point{pitch.x * column, pitch.y * row};
                bricks.push_back({centre, row, sign == '#', gift_of(sign)});
            }
        }
    }
    return bricks;
}

}  // namespace afterglow
