/*
 * Feeds hand-made SDL events to WindowInput, and plain numbers to picture_rectangle and HitchLog,
 * so nothing here opens a window. The input tests depend on the order of events, since each handle
 * call changes what the same object answers next.
 */
#include "display/window.h"

#include <SDL3/SDL_events.h>
#include <gtest/gtest.h>

#include "display/hitch_log.h"

namespace ks::display {
namespace {

SDL_Event key(SDL_Scancode scancode) {
    return {.key = {.type = SDL_EVENT_KEY_DOWN, .scancode = scancode, .down = true}};
}

SDL_Event left_button(bool down) {
    return {.button = {.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP,
                       .button = SDL_BUTTON_LEFT,
                       .down = down}};
}

TEST(WindowInput, KeysHaveTheirVirtualNumbersUntilFocusIsLost) {
    // Right control is listed twice because one press must set two numbers: 163 for that key and
    // 17 for either control key.
    const std::pair<SDL_Scancode, VirtualKey> cases[] = {
        {SDL_SCANCODE_Z, 'Z'},    {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_KP_9, 105}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_RCTRL, 163},
        {SDL_SCANCODE_RCTRL, 17},
    };
    for (const auto& [scancode, number] : cases) {
        WindowInput input;
        input.handle(key(scancode));
        EXPECT_TRUE(input.is_down(number)) << scancode;
        // No key-up event is sent: losing focus alone must release the key.
        input.handle({.type = SDL_EVENT_WINDOW_FOCUS_LOST});
        EXPECT_FALSE(input.is_down(number)) << scancode;
    }
}

TEST(WindowInput, AClickCapturesTheMouseAndEscapeFreesIt) {
    const SDL_Event motion{.motion = {.type = SDL_EVENT_MOUSE_MOTION, .xrel = 3, .yrel = -1}};
    WindowInput input;
    input.set_mouse_camera(true);
    // This motion comes before the capture and must not count: the 6 below is the two later
    // motions of 3 each, and taking it leaves 0.
    input.handle(motion);
    input.handle(left_button(true));
    EXPECT_TRUE(input.wants_cursor_captured() && input.capture_click_held());

    input.handle(left_button(false));
    input.handle(left_button(true));
    EXPECT_FALSE(input.capture_click_held()) << "the second click is the game's";
    input.handle(motion);
    input.handle(motion);
    EXPECT_EQ(input.take_mouse_motion().x, 6);
    EXPECT_EQ(input.take_mouse_motion().x, 0);

    input.handle(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(input.wants_cursor_captured());
}

TEST(Window, ThePictureKeepsItsShapeUnlessStretched) {
    const auto placed = [](Size window, options::Aspect aspect) {
        const auto [x, y, width, height] = picture_rectangle({1280, 720}, window, aspect);
        return std::array{x, y, width, height};
    };
    // At full height the picture is 1080 * 1280 / 720 = 1920 wide, and the 640 columns left over
    // make two bars of 320.
    EXPECT_EQ(placed({2560, 1080}, options::Aspect::keep), (std::array{320, 0, 1920, 1080}));
    EXPECT_EQ(placed({640, 480}, options::Aspect::keep), (std::array{0, 60, 640, 360}));
    EXPECT_EQ(placed({640, 480}, options::Aspect::stretch), (std::array{0, 0, 640, 480}));
    // Within one column or row of the picture's shape: no bars.
    EXPECT_EQ(placed({1281, 720}, options::Aspect::keep), (std::array{0, 0, 1281, 720}));
    EXPECT_EQ(placed({1280, 721}, options::Aspect::keep), (std::array{0, 0, 1280, 721}));
    // Two columns too many are enough for bars, one on each side.
    EXPECT_EQ(placed({1282, 720}, options::Aspect::keep), (std::array{1, 0, 1280, 720}));
}

TEST(HitchLog, BlamesOnlyTheSamplesOfSlowFrames) {
    // Frame 1 took 16 ms, below the limit of 20, so its sample is dropped and must not turn up in
    // frame 2's line. There the places are ordered by count, so b comes before a.
    HitchLog log(20);
    log.add_sample("quick");
    EXPECT_EQ(log.end_frame(1, 16, false), std::nullopt);
    for (const char* place : {"a", "b", "b"})
        log.add_sample(place);
    EXPECT_EQ(log.end_frame(2, 50, false), "hitch: frame 2 took 50.0 ms | 2 x b | 1 x a\n");
    EXPECT_TRUE(log.report().starts_with("hitch: 1 of 2 frames")) << log.report();
    EXPECT_FALSE(log.report().contains("quick"));
}

}  // namespace
}  // namespace ks::display
