// The settings panel driven by one of SDL's virtual pads through the host's own input chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/ini.h"
#include "display/panel/panel_host.h"
#include "services/input/hid.h"
#include "services/input/selftest/rig.h"
#include "services/input/selftest/virtual_pad.h"
#include "tests/support/support.h"

namespace ks::display::panel {
namespace {

using namespace std::chrono_literals;

// The hooks are plain functions.
input::Hid* hid = nullptr;

MenuInput read_menu() {
    const input::Controls controls = hid->hid_read_menu_input(false);
    return {controls.buttons, controls.left.x, controls.left.y};
}

TEST(PanelWithPads, AVirtualPadMovesThroughThePanel) {
    test::Scratch folder;
    input::VirtualKeys keys;
    input::Clock clock;  // the real one: the panel's thread reads the pads as time passes
    input::Hid pads({.pad_config_path = folder / "controllers.ini", .virtual_devices_only = true},
                    {.keys = keys, .clock = clock});
    pads.nn_hid_start();
    hid = &pads;
    input::VirtualPad pad("Panel pad");
    // The panel's thread reads the pads as time passes, and a loaded machine may leave it no
    // time during a short press: each input is held until its effect shows, and pressed again
    // if the panel never saw it.
    const auto until = [](const std::function<bool()>& done, std::chrono::milliseconds most) {
        for (auto waited = 0ms; waited < most; waited += 5ms) {
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    const auto press_until = [&until](const std::function<void(bool)>& set,
                                      const std::function<bool()>& done) {
        for (int tries = 0; tries < 20; ++tries) {
            set(true);
            until(done, 300ms);
            set(false);
            std::this_thread::sleep_for(60ms);
            if (done())
                return true;
        }
        return false;
    };
    const auto button = [&pad](int which) {
        return [&pad, which](bool down) { pad.set_button(which, down); };
    };
    const auto stick_down = [&pad](bool down) {
        pad.set_axis(SDL_GAMEPAD_AXIS_LEFTY, down ? 32767 : 0);
    };
    // The pad takes player 1 at its first press.
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    std::this_thread::sleep_for(120ms);
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    std::this_thread::sleep_for(120ms);

    const options::gfx_options start;
    std::atomic<bool> held = false;
    PanelHost panel({
        .hooks = {.graphics_ini = folder / "graphics.ini",
                  .controllers_ini = folder / "controllers.ini",
                  .read_menu_input = read_menu,
                  .controllers_changed = [] { hid->config().reload_if_changed(); }},
        .hold_game = [&held](bool on) { held = on; },
        .start_options = [&start]() -> const options::gfx_options& { return start; },
    });
    ASSERT_TRUE(panel.check_open(0, (1u << 10) | (1u << 11)));
    const auto cursor_now = [&panel] {
        std::size_t at = ~std::size_t(0);
        panel.with_model([&at](const PanelModel& model) { at = model.cursor(); });
        return at;
    };
    ASSERT_TRUE(until([&] { return cursor_now() != ~std::size_t(0); }, 5s));
    // Rows that cannot be chosen are stepped over, so a move is any change of the cursor.
    const auto moved = [&cursor_now] {
        return [&cursor_now, from = cursor_now()] { return cursor_now() != from; };
    };
    const auto value = [&folder](std::string_view key) {
        if (!std::filesystem::exists(folder / "graphics.ini"))
            return std::string("(none)");
        const std::string text = folder.read("graphics.ini");
        return std::string(ini::find(ini::parse(text), "", key).value_or("(none)"));
    };
    const auto written = [&value](std::string_view key, std::string_view expected) {
        return [&value, key, expected] { return value(key) == expected; };
    };

    ASSERT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), moved()));
    EXPECT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), written("aspect", "stretch")));
    ASSERT_TRUE(press_until(stick_down, moved()));  // down, on the stick
    EXPECT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT), written("frame_rate", "90")));
    EXPECT_EQ(value("aspect"), "stretch");
    EXPECT_EQ(value("frame_rate"), "90");
    EXPECT_TRUE(panel.is_open());
    EXPECT_TRUE(held);

    // Swap confirm and back, written to controllers.ini and taken up by input at once.
    for (int row = 0; row < 5; ++row)
        ASSERT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), moved()));
    EXPECT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_EAST),  // A, by position
                            [&pads] { return pads.config().settings()->swap_confirm; }));

    EXPECT_TRUE(press_until(button(SDL_GAMEPAD_BUTTON_SOUTH),  // B, by position
                            [&panel] { return !panel.is_open(); }));
    EXPECT_FALSE(panel.is_open());
    EXPECT_FALSE(held);
    hid = nullptr;
}

}  // namespace
}  // namespace ks::display::panel
