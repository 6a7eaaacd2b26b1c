/*
 * Attaches a virtual joystick whose Update callback counts its calls, then checks that pumping
 * events leaves the count alone while an explicit joystick update raises it by one.
 */
#include "display/sdl.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace ks::display {
namespace {

TEST(Sdl, TheEventLoopLeavesThePadsAlone) {
    ASSERT_TRUE(start_sdl(SDL_INIT_JOYSTICK));
    int updates = 0;
    const SDL_VirtualJoystickDesc description = {
        .version = sizeof description, .userdata = &updates, .Update = [](void* count) {
            ++*static_cast<int*>(count);
        }};
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&description);
    SDL_Joystick* pad = SDL_OpenJoystick(id);
    ASSERT_NE(pad, nullptr);

    // Drops the calls that attaching and opening may have made, so the checks count only their
    // own.
    updates = 0;
    SDL_PumpEvents();
    EXPECT_EQ(updates, 0);
    SDL_UpdateJoysticks();
    EXPECT_EQ(updates, 1);

    SDL_CloseJoystick(pad);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace ks::display
