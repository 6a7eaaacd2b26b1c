// Colours as the screen shows them, from 0 to 1, and the game's palette.
#pragma once

#include <cstdint>

namespace afterglow {

// Red, green and blue are already multiplied by the opacity. With an opacity of 0 a colour hides
// nothing and adds to what is there: it is light.
struct Color {
    float red = 0, green = 0, blue = 0, opacity = 0;

    static constexpr Color hex(std::uint32_t rgb) {
        return {(rgb >> 16) / 255.f, (rgb >> 8 & 0xFF) / 255.f, (rgb & 0xFF) / 255.f, 1};
    }
    constexpr Color operator*(float factor) const {
        return {red * factor, green * factor, blue * factor, opacity * factor};
    }
    constexpr Color operator+(Color other) const {
        return {red + other.red, green + other.green, blue + other.blue, opacity + other.opacity};
    }
    constexpr Color light(float strength) const { return Color{red, green, blue, 0} * strength; }
};

constexpr Color mix(Color from, Color to, float share) { return from * (1 - share) + to * share; }

namespace palette {

constexpr Color white = Color::hex(0xFFFFFF);
constexpr Color cream = Color::hex(0xFFF3E0);
constexpr Color night = Color::hex(0x090A1F);
constexpr Color haze = Color::hex(0xA9A4D9);
constexpr Color gold = Color::hex(0xFFC857);
constexpr Color ember = Color::hex(0xFF7438);
constexpr Color rose = Color::hex(0xFF5C8A);
constexpr Color ice = Color::hex(0x6FE7FF);

// The wall's rows from the top: a sunset.
constexpr Color rows[] = {
    Color::hex(0x5F7CFF), Color::hex(0x8B6CFF), Color::hex(0xBE62F5), Color::hex(0xEE5BC4),
    Color::hex(0xFF5F8F), Color::hex(0xFF7D66), Color::hex(0xFFA552), Color::hex(0xFFD166),
};

}  // namespace palette

}  // namespace afterglow
