/*
 * Checks how polled buttons and stick positions become menu actions. A MenuReader remembers
 * earlier polls, so each test feeds it inputs in order with made-up times that only grow, and no
 * test has to wait.
 */
#include "display/panel/menu_input.h"

#include <gtest/gtest.h>

namespace ks::display::panel {
namespace {

using namespace std::chrono_literals;
using enum Action;

const MenuClock::time_point start{};

// The polls build on each other, so their order matters. The first repeat comes 400 ms after the
// press, later ones sooner, and letting go starts over: the press at 710 ms acts at once.
TEST(MenuReader, APressActsOnceAndAHeldDirectionRepeats) {
    MenuReader reader;
    const MenuInput down{.buttons = menu_button::down};
    // Time after the first press, and the actions that poll gives.
    const std::pair<std::chrono::milliseconds, std::vector<Action>> polls[] = {
        {0ms, {Action::down}},   {16ms, {}},  {399ms, {}},
        {400ms, {Action::down}}, {420ms, {}}, {510ms, {Action::down}},
        {620ms, {Action::down}},
    };
    for (const auto& [after, actions] : polls)
        EXPECT_EQ(reader.read(down, start + after).actions, actions) << after.count();
    EXPECT_TRUE(reader.read({}, start + 700ms).actions.empty());
    EXPECT_EQ(reader.read(down, start + 710ms).actions, std::vector{Action::down});
}

TEST(MenuReader, ButtonsAndTheStickMapToActions) {
    const std::pair<MenuInput, std::vector<Action>> cases[] = {
        {{.buttons = menu_button::a}, {confirm}},
        {{.buttons = menu_button::b}, {back}},
        {{.buttons = menu_button::up}, {up}},
        {{.buttons = menu_button::left}, {left}},
        {{.buttons = menu_button::right}, {right}},
        {{.y = 32767}, {up}},
        {{.x = -20000}, {left}},
        {{.x = 16000}, {}},  // not yet half way
        {{.buttons = menu_button::a | menu_button::b}, {confirm, back}},
    };
    // A fresh reader for each case, so that nothing held in one case affects the next.
    for (const auto& [input, actions] : cases) {
        MenuReader reader;
        EXPECT_EQ(reader.read(input, start).actions, actions)
            << input.buttons << " " << input.x << " " << input.y;
    }
}

TEST(MenuReader, WhatWasHeldAtTheOpeningWaitsToBeLetGo) {
    MenuReader reader({.buttons = menu_button::plus | menu_button::minus | menu_button::a});
    const MenuInput held{.buttons = menu_button::plus | menu_button::minus | menu_button::a};
    EXPECT_FALSE(reader.read(held, start).close);
    EXPECT_TRUE(reader.read(held, start + 10ms).actions.empty());
    // This empty poll lets the reader see the release; after it, the same buttons count as new
    // presses.
    EXPECT_FALSE(reader.read({}, start + 20ms).close);
    EXPECT_EQ(reader.read({.buttons = menu_button::a}, start + 30ms).actions, std::vector{confirm});
    EXPECT_TRUE(reader.read({.buttons = menu_button::plus}, start + 40ms).close);
}

}  // namespace
}  // namespace ks::display::panel
