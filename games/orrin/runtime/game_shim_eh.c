// The hand-written part of the game library: its binding to the host, the hooks that lifted code
// calls, and the state that the game and the host share.
#include "hooks.h"
#include "lifted/binding.h"
#include "lifted/census.h"

// Written by the upscaler: the render size, 0 while it is off, and the number of jitter phases.
int32_t game_fsr_w;
uint32_t game_fsr_h;
int32_t game_fsr_phases;

// For motion vectors: where the constants of a drawn object lay a frame earlier. The host takes a
// block that is not listed to have stayed in place.
typedef struct MotionPair {
    uint64_t block;
    uint64_t previous_block;
} MotionPair;

enum { MOTION_BUCKETS = 65536 };

MotionPair game_mv_pairs[MOTION_BUCKETS];

// The chapter (negative outside any), the difficulty, the section, and one spare word.
int32_t game_presence[4] = {-1};

// Which of the game's four control schemes the button prompts must show.
int32_t game_control_type;

// Written by the host: for each button the one that it acts as in menus, and whether that holds.
uint8_t game_rebind[16];
int32_t game_rebind_on;

#if defined(KS_GAME_NOSTDLIB)
// On Windows the library links no C run time, so it brings the entry point that the loader calls
// as the library comes and goes. It has nothing to set up.
int __stdcall DllMainCRTStartup(void* module, unsigned long reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
#endif
