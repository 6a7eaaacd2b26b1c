// The game's data files, as sample-game-assets writes them and the program reads them.
#pragma once

#include <cstdint>
#include <string_view>

#include "sample/game/rules/geometry.h"

namespace afterglow {

// textures/NAME.tex: this header, then one level of texels in the GPU's block-linear layout.
struct TextureHeader {
    std::uint32_t format, width, height;
};

// shaders/afterglow.bnsh: the game's shader container. Its variations are the programs below, in
// this order, each of a vertex and a fragment stage. Their code lies in a block of its own at the
// container's end, which begins on a page: the game copies the container into memory and lays a
// memory pool over that block.
constexpr const char* shader_container_path = "rom:/shaders/afterglow.bnsh";
struct ProgramStages {
    const char* vertex;
    const char* fragment;
};
constexpr ProgramStages programs[] = {{"layer", "picture"},
                                      {"layer", "text"},
                                      {"frame", "picture"},
                                      {"fill", "tone"},
                                      {"depth", "blank"}};
enum class ProgramIndex : int { picture, text, frame, tone, depth };

// sounds/NAME.pcm: 16-bit samples of one channel. There is one for each Event::Kind, in its order.
constexpr int sample_rate = 48000;
constexpr const char* sound_names[] = {"start", "serve", "wall",      "paddle",      "armour",
                                       "brick", "gift",  "ball_lost", "wall_cleared"};

// The pictures of textures/sprites.tex. They are white or grey, and drawn tinted.
namespace sprite {

constexpr Point sheet_size = {512, 128};
constexpr Rect glow = {0, 0, 128, 128};
constexpr Rect ring = {128, 0, 256, 128};
constexpr Rect disc = {256, 0, 288, 32};
constexpr Rect brick = {320, 0, 384, 32};
constexpr Rect armour = {320, 32, 384, 64};
constexpr Rect halo = {384, 0, 512, 96};  // the light around a brick

constexpr float disc_radius = 14;

}  // namespace sprite

// textures/font.tex holds, for each texel of a glyph's cell, how near it is to the glyph's strokes:
// 1 on their centre line, falling to 0 at `reach`. That stays sharp at any size.
namespace font {

constexpr std::string_view characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-/";
constexpr int columns = 8;
constexpr Point sheet_size = {512, 512};
constexpr Point cell_size = {64, 80};
constexpr Point glyph_size = {30, 40};  // in the middle of the cell
constexpr float reach = 16;

constexpr Rect cell(int index) {
    const Point corner = {index % columns * cell_size.x, index / columns * cell_size.y};
    return Rect::around(corner + cell_size * 0.5f, cell_size);
}

}  // namespace font

}  // namespace afterglow
