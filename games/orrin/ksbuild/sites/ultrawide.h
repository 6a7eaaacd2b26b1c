// The instructions in which the game takes its picture to be 1280 pixels wide.
#pragma once

#include "games/orrin/ksbuild/lifted_text.h"

namespace ks::game {

constexpr unsigned own_width = 1280;

struct UltrawideSite {
    Address label;
    unsigned divisor = 1;          // the instruction puts this part of the width into a register,
    std::string_view statement{};  // unless this takes its place
};

constexpr UltrawideSite ultrawide_sites[] = {
    {0x710097b9fc, 1},
    {0x710097ba0c, 1},
    {0x710097cba0, 1},
    {0x710097d29c, 1},
    {0x7100ed19d8, 1},
    {0x710097cbe8, 2},
    {0x710097d2d0, 2},
    {0x710097d2fc, 2},
    {0x710097d328, 2},
    {0x710097d354, 4},
    {0x710097d380, 4},
    {0x710097d3a8, 4},
    {0x710097d3d0, 4},
    {0x710097d3f8, 4},
    {0x710097d420, 4},
    {0x710097d448, 4},
    {0x710097d498, 4},
    {0x710097d4c0, 4},

    // A width that is loaded from memory.
    {.label = 0x7100dc1e40,
     .statement = "{  uint64_t a = c->x[20] + 0ULL; c->x[8] = (uint64_t)(rd32(a));  } "
                  "if (vantors_uw_width()) c->x[8] = vantors_uw_width();"},

    // A left and a right edge, in v0 and v1, which are centred on the game's own width.
    {.label = 0x710097985c,
     .statement = "{ V128 t = c->v[0];  c->v[3] = t; } if (vantors_uw_width()) { "
                  "float off = (c->v[1].f[0] - 1280.0f) * 0.5f; "
                  "if (off > 0) { c->v[0].f[0] = -off; c->v[1].f[0] -= off; } }"},
};

}  // namespace ks::game
