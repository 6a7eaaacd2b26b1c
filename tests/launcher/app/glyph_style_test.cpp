#include <gtest/gtest.h>

#include "launcher/app/app.h"

namespace ks::launcher::app {
namespace {

TEST(GlyphStyle, FollowsThePadsTypeElseItsSouthButton) {
    EXPECT_EQ(glyph_style_for_pad(SDL_GAMEPAD_TYPE_PS5, SDL_GAMEPAD_BUTTON_LABEL_CROSS),
              GlyphStyle::playstation);
    EXPECT_EQ(glyph_style_for_pad(SDL_GAMEPAD_TYPE_XBOXONE, SDL_GAMEPAD_BUTTON_LABEL_A),
              GlyphStyle::xbox);
    // A generic pad whose south button is labelled A is an Xbox pad; one without labels is not.
    EXPECT_EQ(glyph_style_for_pad(SDL_GAMEPAD_TYPE_STANDARD, SDL_GAMEPAD_BUTTON_LABEL_A),
              GlyphStyle::xbox);
    EXPECT_EQ(glyph_style_for_pad(SDL_GAMEPAD_TYPE_STANDARD, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN),
              GlyphStyle::nintendo);
    EXPECT_EQ(glyph_style_for_pad(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, SDL_GAMEPAD_BUTTON_LABEL_B),
              GlyphStyle::nintendo);
}

}  // namespace
}  // namespace ks::launcher::app
