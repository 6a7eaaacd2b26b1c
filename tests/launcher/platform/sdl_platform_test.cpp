// Synthetic SDL events fed to the platform layer, and what the interface library makes of them.
#include "launcher/platform/sdl_platform.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "launcher/platform/slow_clock.h"

namespace ks::launcher::platform {
namespace {

// Gives each test a hidden window of 640 by 400, its own interface context and a platform layer
// between them. A frame stays open after frame() so that the test can look at the input state, and
// end_frame() must close it before the next one begins.
class SdlPlatformTest : public testing::Test {
protected:
    void SetUp() override {
        // The driver is chosen inside SDL_Init, so the hint has to come first. The tests then need
        // no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        window_ = SDL_CreateWindow("test", 640, 400, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        ImGui::CreateContext();
        // Without a file name the library neither reads nor writes its layout file.
        ImGui::GetIO().IniFilename = nullptr;
        // There is no renderer here to build the font atlas, and the library will not begin a
        // frame without one.
        ImGui::GetIO().Fonts->Build();
        // Every event of a frame is taken in that frame, so that one frame shows them all.
        ImGui::GetIO().ConfigInputTrickleEventQueue = false;
        platform_ = std::make_unique<SdlPlatform>(window_);
    }
    void TearDown() override {
        // The layer goes first, while the context and the window that it works with still exist.
        platform_.reset();
        ImGui::DestroyContext();
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    // Feeds the events, then runs a frame so that the library takes them in.
    void frame(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& event : events)
            platform_->feed(event);
        // The size and the time step must be in place before NewFrame, which reads them.
        platform_->new_frame(1.0 / 60);
        ImGui::NewFrame();
    }
    void end_frame() { ImGui::EndFrame(); }

    // Makes a key event with all other fields zero. The pressed flag is taken from the type, so
    // the two cannot disagree.
    static SDL_Event key(SDL_EventType type, SDL_Keycode code, SDL_Keymod modifiers = 0) {
        SDL_Event event{};
        event.type = type;
        event.key.key = code;
        event.key.mod = modifiers;
        event.key.down = type == SDL_EVENT_KEY_DOWN;
        return event;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<SdlPlatform> platform_;
};

TEST(PlatformKeys, TableCoversTheKeysTheScreensUse) {
    // The rows take both ends of each run of keys, A and Z, 0 and 9, F1 and F12, where a wrong
    // bound would show. A key without a counterpart gives None.
    struct Row {
        SDL_Keycode sdl;
        ImGuiKey key;
    } rows[] = {
        {SDLK_A, ImGuiKey_A},
        {SDLK_Z, ImGuiKey_Z},
        {SDLK_0, ImGuiKey_0},
        {SDLK_9, ImGuiKey_9},
        {SDLK_F1, ImGuiKey_F1},
        {SDLK_F12, ImGuiKey_F12},
        {SDLK_RETURN, ImGuiKey_Enter},
        {SDLK_KP_ENTER, ImGuiKey_KeypadEnter},
        {SDLK_ESCAPE, ImGuiKey_Escape},
        {SDLK_TAB, ImGuiKey_Tab},
        {SDLK_LEFT, ImGuiKey_LeftArrow},
        {SDLK_DOWN, ImGuiKey_DownArrow},
        {SDLK_KP_0, ImGuiKey_Keypad0},
        {SDLK_KP_9, ImGuiKey_Keypad9},
        {SDLK_BACKSPACE, ImGuiKey_Backspace},
        {SDLK_RSHIFT, ImGuiKey_RightShift},
        {SDLK_UNKNOWN, ImGuiKey_None},
        {SDLK_MUTE, ImGuiKey_None},
    };
    for (const Row& row : rows)
        EXPECT_EQ(imgui_key(row.sdl), row.key) << row.sdl;
    EXPECT_EQ(imgui_pad_button(SDL_GAMEPAD_BUTTON_SOUTH), ImGuiKey_GamepadFaceDown);
    EXPECT_EQ(imgui_pad_button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), ImGuiKey_GamepadL1);
    EXPECT_EQ(imgui_pad_button(SDL_GAMEPAD_BUTTON_MISC1), ImGuiKey_None);
}

TEST(PlatformScale, FollowsTheSmallerSideOfTheReference) {
    // The reference is 1280 by 800, and the smaller of the two ratios counts. 2560 by 800 gives 2
    // and 1, so the scale is 1; 100 by 100 gives about 0.08 and 0.125, and both are raised to
    // 0.25.
    EXPECT_FLOAT_EQ(layout_scale(1280, 800), 1);
    EXPECT_FLOAT_EQ(layout_scale(640, 400), 0.5f);
    EXPECT_FLOAT_EQ(layout_scale(2560, 800), 1);
    EXPECT_FLOAT_EQ(layout_scale(320, 200), 0.25f);
    EXPECT_FLOAT_EQ(layout_scale(100, 100), 0.25f);  // never below a quarter
}

TEST_F(SdlPlatformTest, KeysArriveWithTheirModifiers) {
    // No event for a shift key is sent. Shift is known only from the modifiers that the S event
    // carries, so this shows that they are read.
    frame({key(SDL_EVENT_KEY_DOWN, SDLK_LCTRL, SDL_KMOD_LCTRL),
           key(SDL_EVENT_KEY_DOWN, SDLK_S, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT)});
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_S));
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl);
    EXPECT_TRUE(ImGui::GetIO().KeyShift);
    EXPECT_FALSE(ImGui::GetIO().KeyAlt);
    EXPECT_TRUE(ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_S));
    end_frame();
    // Both releases carry no modifiers, which is what clears Ctrl again.
    frame({key(SDL_EVENT_KEY_UP, SDLK_S), key(SDL_EVENT_KEY_UP, SDLK_LCTRL)});
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_S));
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
    end_frame();
}

TEST_F(SdlPlatformTest, TextMouseWheelAndTouchReachTheLibrary) {
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    // Three bytes of UTF-8 make two characters, the second being U+00E9, so the text must be
    // decoded and not passed on byte by byte.
    text.text.text = "aé";
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    motion.motion.x = 100.7f;
    motion.motion.y = 50.2f;
    SDL_Event press{};
    press.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 100.7f;
    press.button.y = 50.2f;
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = -2;
    // SDL counts a wheel turn to the right as positive and the library counts it as negative, so 1
    // arrives as -1. The vertical direction keeps its sign.
    wheel.wheel.x = 1;
    frame({text, motion, press, wheel});
    const ImGuiIO& io = ImGui::GetIO();
    // The characters and the wheel are read before the frame ends, since EndFrame clears them.
    ASSERT_EQ(io.InputQueueCharacters.Size, 2);
    EXPECT_EQ(io.InputQueueCharacters[0], 'a');
    EXPECT_EQ(io.InputQueueCharacters[1], 0xe9);
    EXPECT_EQ(io.MousePos.x, 100);  // window units times the pixel density, truncated
    EXPECT_EQ(io.MousePos.y, 50);
    EXPECT_TRUE(io.MouseDown[1]);  // SDL's right button is the library's 1
    EXPECT_FALSE(io.MouseDown[2]);
    EXPECT_EQ(io.MouseWheel, -2);
    EXPECT_EQ(io.MouseWheelH, -1);
    end_frame();

    SDL_Event finger{};
    finger.type = SDL_EVENT_FINGER_DOWN;
    // A finger's position is a fraction of the window: 0.5 of 640 is 320, and 0.25 of 400 is 100.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    frame({finger});
    EXPECT_EQ(io.MousePos.x, 320);
    EXPECT_EQ(io.MousePos.y, 100);
    // A touch acts as the left mouse button, but its source is marked so that the library can tell
    // it from a mouse.
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MouseSource, ImGuiMouseSource_TouchScreen);
    end_frame();
}

TEST_F(SdlPlatformTest, WindowSizeAndScaleFollowTheWindow) {
    // No event has come yet, so this size is the window's own.
    frame({});
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 400);
    end_frame();
    // The window is really resized besides the event being sent, so both sources of the size
    // agree.
    SDL_SetWindowSize(window_, 800, 500);
    SDL_Event resized{};
    resized.type = SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    resized.window.data1 = 800;
    resized.window.data2 = 500;
    SDL_Event scaled{};
    scaled.type = SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED;
    frame({resized, scaled});
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 500);
    // The scale depends on the display, so it is compared with SDL's answer and not with a fixed
    // number.
    EXPECT_FLOAT_EQ(platform_->display_scale(), SDL_GetWindowDisplayScale(window_));
    end_frame();
}

TEST_F(SdlPlatformTest, ClipboardGoesThroughSdl) {
    frame({});
    ImGui::SetClipboardText("from the launcher");
    // SDL hands out a copy that the caller owns, hence the SDL_free below.
    char* held = SDL_GetClipboardText();
    EXPECT_STREQ(held, "from the launcher");
    SDL_free(held);
    SDL_SetClipboardText("from elsewhere");
    EXPECT_STREQ(ImGui::GetClipboardText(), "from elsewhere");
    end_frame();
}

TEST_F(SdlPlatformTest, PadButtonsAndSticksBecomeNavigationKeys) {
    // With no pad open the library is told that there is none, and shows no pad navigation.
    EXPECT_EQ(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;  // as an open pad sets it
    SDL_Event button{};
    button.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    button.gbutton.button = SDL_GAMEPAD_BUTTON_DPAD_DOWN;
    SDL_Event stick{};
    stick.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    stick.gaxis.axis = SDL_GAMEPAD_AXIS_RIGHTX;
    // Full tilt to the left. The two directions of an axis are separate keys, so the left one gets
    // a positive 1 and the right one stays up.
    stick.gaxis.value = -32767;
    frame({button, stick});
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_GamepadDpadDown));
    EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_GamepadRStickLeft));
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadRStickRight));
    EXPECT_FLOAT_EQ(ImGui::GetKeyData(ImGuiKey_GamepadRStickLeft)->AnalogValue, 1);
    end_frame();

    // The left stick steps as the cross does, one press for a push.
    ImGui::GetIO().ConfigInputTrickleEventQueue = true;
    stick.gaxis.axis = SDL_GAMEPAD_AXIS_LEFTX;
    frame({stick});
    EXPECT_TRUE(ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft));
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadLStickLeft));
    end_frame();
    // The stick is reported at the same place again, which must not count as another push.
    frame({stick});
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_GamepadDpadLeft));  // let go, and no second step
    end_frame();
    // A frame without events shows that no late press was still waiting in the queue.
    frame({});
    EXPECT_FALSE(ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft));
    end_frame();
}

TEST(SlowClock, DividesTheTimeByTheFactor) {
    // A missing value, a word and a factor below 1 all give 1, so the clock is never made faster.
    EXPECT_EQ(slow_motion_factor(nullptr), 1);
    EXPECT_EQ(slow_motion_factor("4"), 4);
    EXPECT_EQ(slow_motion_factor("0.5"), 1);
    EXPECT_EQ(slow_motion_factor("slow"), 1);
    double now = 10;
    // The clock counts from the moment it is made and reads the time through the reference to now:
    // (18 - 10) / 4 = 2.
    const SlowClock clock(4, [&] { return now; });
    now = 18;
    EXPECT_DOUBLE_EQ(clock.seconds(), 2);
    // The factor of 0.5 is taken as 1, so 19 - 18 stays 1.
    const SlowClock plain(0.5, [&] { return now; });
    now = 19;
    EXPECT_DOUBLE_EQ(plain.seconds(), 1);
}

}  // namespace
}  // namespace ks::launcher::platform
