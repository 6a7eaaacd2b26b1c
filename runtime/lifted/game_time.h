// How much game time the current update covers, and the hooks through which the counters that the
// lifter has patched follow it. Until a game's shim advances the clock, every update is one frame.
//
// This header holds definitions: the game's shim includes it, and nothing else may.
#pragma once

#include "lifted/context.h"

// In frames of a sixtieth of a second. Only the thread of the game's logic uses it.
static struct {
    float frames;      // the length of this update
    int frames_due;    // the whole frames that end within it
    double remainder;  // what has passed of the next
} game_time = {.frames = 1, .frames_due = 1};

static inline void advance_game_time(float frames) {
    game_time.frames = frames;
    game_time.remainder += frames;
    game_time.frames_due = (int)game_time.remainder;
    game_time.remainder -= game_time.frames_due;
}

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"

// The step of an integer counter that moves by `k` a frame.
uint32_t fps_ci(Ctx* c, uint64_t key, uint64_t field, uint32_t value, int k, int sign) {
    return (uint32_t)(k * game_time.frames_due);
}

// The factor for the 1.0 of a float counter, which thus keeps to whole numbers.
int fps_cf(Ctx* c, uint64_t key, uint64_t field, float value, int sign) {
    return game_time.frames_due;
}

// The factor for any other step of a float.
float fps_fs(Ctx* c, uint64_t key, uint64_t field) { return game_time.frames; }

#pragma clang diagnostic pop
