// What the rewritten game code calls (games/orrin/ksbuild). The game's logic runs at 60 frames a
// second, where each hook leaves it exactly as it is.
//
// This header holds definitions: game_shim_eh.c includes it, and nothing else may.
#pragma once

#include <math.h>
#include <stdlib.h>

#include "lifted/game_time.h"
#include "lifted/memory.h"

#if defined(KS_GAME_NOSTDLIB)
// On Windows the library calls the system's C run time alone, whose import library from MinGW
// offers the mathematics only as the pointers that the loader fills in.
extern float (*__imp_powf)(float, float);
#define powf(x, y) __imp_powf(x, y)
#endif

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"

// The uncapped clock. It stays off: faster updates also need the fixes at the end of this file.

int vantors_fps_tick;  // the updates that it has run

int vantors_uncap_on(void) { return 0; }
float vantors_uncap_min(void) { return 1.0f; }
void vantors_uncap_limit(void) {}
float vantors_uncap_f(uint64_t address) { return rdv(address, sizeof(float)).f[0]; }

void vantors_uncap_tick(Ctx* c, float step) {
    advance_game_time(step);
    ++vantors_fps_tick;
}

// Counters.

uint32_t vantors_fps_ci(Ctx* c, uint64_t key, uint64_t field, uint32_t value, int k, int sign) {
    return fps_ci(c, key, field, value, k, sign);
}

int vantors_fps_cf(Ctx* c, uint64_t key, uint64_t field, float value, int sign) {
    return fps_cf(c, key, field, value, sign);
}

// x = a * x + 1, applied n times, is x = a^n * x + (a^(n-1) + ... + a + 1). The hook of the product
// leaves the sum in the site's slot for the hook of the addition.
enum { RECURRENCE_SLOTS = 4 };

static float recurrence_sums[RECURRENCE_SLOTS] = {1, 1, 1, 1};

float vantors_fps_lmul(Ctx* c, int slot, uint64_t key, uint64_t field, float a) {
    float power = 1, sum = 0;
    for (int frame = 0; frame < game_time.frames_due; ++frame) {
        sum += power;
        power *= a;
    }
    recurrence_sums[slot] = sum;
    return power;
}

float vantors_fps_lsum(Ctx* c, int slot) { return recurrence_sums[slot]; }

// Smoothings, x += k * (target - x). One that another has pushed out of the table counts as new.
typedef struct SmoothingVisit {
    uint64_t key, field;
    int tick;
    int ran_before;  // in the update before `tick`
} SmoothingVisit;

enum { SMOOTHING_SLOTS = 1021 };

static int ran_in_previous_update(uint64_t key, uint64_t field) {
    static SmoothingVisit visits[SMOOTHING_SLOTS];
    SmoothingVisit* last = &visits[(key + field) % SMOOTHING_SLOTS];
    const int known = last->key == key && last->field == field;
    if (!known || last->tick != vantors_fps_tick) {
        const int ran_before = known && last->tick == vantors_fps_tick - 1;
        *last = (SmoothingVisit){key, field, vantors_fps_tick, ran_before};
    }
    return last->ran_before;
}

// The rate that does in this update what `k` does in as many frames. A smoothing that does not run
// in every update keeps the game's own.
float vantors_fps_smk(Ctx* c, float k, uint64_t key, uint64_t field) {
    if (vantors_fps_tick == 0 || !ran_in_previous_update(key, field) || game_time.frames == 1)
        return k;
    return 1 - powf(1 - k, game_time.frames);
}

// VANTORS_UW_WIDTH, the width of the game's 720 lines; 0 unless it is wider than 16:9. The host
// enlarges the heap within the same limits.
unsigned vantors_uw_width(void) {
    enum { UNREAD = -1, OWN_WIDTH = 1280, MAX_WIDTH = 8192 };
    static _Atomic int width = UNREAD;
    if (width == UNREAD) {
        const char* text = getenv("VANTORS_UW_WIDTH");
        const long wanted = text ? strtol(text, NULL, 10) : 0;
        width = wanted > OWN_WIDTH && wanted <= MAX_WIDTH ? (int)wanted : 0;
    }
    return (unsigned)width;
}

// The places for fixes to timers, events, prompts, cinematics and slow motion. What they would have
// to do depends on the game's own records, so they change nothing.

void vantors_fps_reload(Ctx* c, int constant_register, int timer_register) {}

void vantors_evfix_deleted(Ctx* c, uint64_t entry) {}
void vantors_evfix_slot(Ctx* c, uint64_t slot) {}
void vantors_evfix_test(Ctx* c) {}

void vantors_prompt_ring(uint64_t at, uint32_t mask) {}

int vantors_cine_fix_on(void) { return 0; }
void vantors_cine_shot_end(Ctx* c) {}
void vantors_cine_last_hold(Ctx* c) {}
int vantors_cine_end_early(Ctx* c) { return 0; }

int vantors_slowmo_fix(void) { return 0; }
void vantors_slowmo_timer(Ctx* c) {}
int vantors_slowmo_align(Ctx* c) { return 0; }

#pragma clang diagnostic pop
