/*
 * Checks how pad input becomes menu commands: the stick's steps and repeats, the dropping of a
 * command that arrives twice, and the meaning of each button. No test waits, because the caller
 * passes the time in: seconds for the stick and its repeats, milliseconds for the duplicates. The
 * calls must therefore come in time order.
 */
#include "launcher/platform/pad_navigation.h"

#include <gtest/gtest.h>

#include "launcher/platform/sdl_platform.h"

namespace ks::launcher::platform {
namespace {

TEST(PadNavigation, TheStickStepsWithHysteresisAndRepeats) {
    PadNavigation pad;
    EXPECT_EQ(pad.stick(true, 17000, 0), NavCommand::none);  // not far enough from rest
    EXPECT_EQ(pad.stick(true, 18001, 0), NavCommand::down);  // at once
    // The stick is already held, so pushing it further is no new step; only a repeat or a reversal
    // gives another command.
    EXPECT_EQ(pad.stick(true, 32000, 0.1), NavCommand::none);
    EXPECT_EQ(pad.repeat_due(0.34), NavCommand::none);
    EXPECT_EQ(pad.repeat_due(0.35), NavCommand::down);  // the first repeat
    EXPECT_EQ(pad.repeat_due(0.50), NavCommand::none);
    EXPECT_EQ(pad.repeat_due(0.51), NavCommand::down);  // then every 0.16 s
    // Let back to 12000 it is still held; below 9800 it is let go.
    EXPECT_EQ(pad.stick(true, 12000, 0.6), NavCommand::none);
    EXPECT_EQ(pad.repeat_due(0.67), NavCommand::down);
    // 9000 is under the release limit, so the hold ends here and even a much later time brings no
    // repeat.
    EXPECT_EQ(pad.stick(true, 9000, 0.7), NavCommand::none);
    EXPECT_EQ(pad.repeat_due(5), NavCommand::none);
    // Reversed without rest, and sideways: the vertical direction repeats first.
    EXPECT_EQ(pad.stick(true, -20000, 6), NavCommand::up);
    EXPECT_EQ(pad.stick(true, 20000, 6.1), NavCommand::down);
    EXPECT_EQ(pad.stick(false, -20000, 6.2), NavCommand::left);
    // By 6.55 the push down at 6.1 is past its 0.35 s delay. The stick is held to the left as
    // well, but one call returns one command, and down goes first.
    EXPECT_EQ(pad.repeat_due(6.55), NavCommand::down);
    EXPECT_EQ(pad.stick(true, 0, 6.6), NavCommand::none);
    // With the vertical axis at rest the sideways hold comes through, 0.16 s after the last
    // repeat.
    EXPECT_EQ(pad.repeat_due(6.71), NavCommand::left);
}

TEST(PadNavigation, ACommandSentTwiceByAPadMapperActsOnce) {
    // A command is dropped when the same one has just come from another source, be it the keyboard
    // or a second pad. One source may repeat itself as fast as it likes, as a quick double press
    // must count twice.
    struct Case {
        const char* what;
        bool first_from_pad;
        std::uint32_t first_pad;
        bool second_from_pad;
        std::uint32_t second_pad;
        // The limit lies between 40 ms, which is still a duplicate, and 60 ms, which is a press of
        // its own.
        double gap_ms;
        bool second_acts;
    };
    const Case cases[] = {
        {"the pad's A, then Enter", true, 7, false, 0, 20, false},
        {"Enter, then the pad's A", false, 0, true, 7, 20, false},
        {"the same pad button twice", true, 7, true, 7, 40, true},
        {"two pads at once", true, 7, true, 8, 40, false},
        {"Enter twice", false, 0, false, 0, 10, true},
        {"the pad, then Enter later", true, 7, false, 0, 60, true},
    };
    for (const Case& c : cases) {
        PadNavigation pad;
        EXPECT_TRUE(pad.accept(NavCommand::confirm, 1000, c.first_pad, c.first_from_pad));
        EXPECT_EQ(pad.accept(NavCommand::confirm, 1000 + c.gap_ms, c.second_pad, c.second_from_pad),
                  c.second_acts)
            << c.what;
        // Another command is never a duplicate.
        EXPECT_TRUE(pad.accept(NavCommand::back, 1001 + c.gap_ms, 0, false)) << c.what;
    }
}

TEST(PadNavigation, ConfirmAndBackGoByThePrintedLetter) {
    // A Nintendo pad has A on the right (east) and B at the bottom (south).
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_A, SDL_GAMEPAD_BUTTON_EAST).command,
              NavCommand::confirm);
    // The library's key follows the letter as well as the command does: its lower face button
    // confirms and its right one cancels, wherever A and B sit on the pad.
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_A, SDL_GAMEPAD_BUTTON_EAST).key,
              ImGuiKey_GamepadFaceDown);
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_B, SDL_GAMEPAD_BUTTON_SOUTH).key,
              ImGuiKey_GamepadFaceRight);
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_CROSS, SDL_GAMEPAD_BUTTON_SOUTH).command,
              NavCommand::confirm);
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_CIRCLE, SDL_GAMEPAD_BUTTON_EAST).command,
              NavCommand::back);
    // With no known letter the button's position decides.
    EXPECT_EQ(
        pad_button(SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER).command,
        NavCommand::tab_left);
    EXPECT_EQ(pad_button(SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, SDL_GAMEPAD_BUTTON_DPAD_UP).key,
              ImGuiKey_GamepadDpadUp);
}

}  // namespace
}  // namespace ks::launcher::platform
