// The launcher's window driven by a pad alone: a virtual SDL gamepad in the launcher's own process,
// on a desktop of its own. The pad goes from the title screen through the settings, where a
// change lands in graphics.ini and controllers.ini, to the mods, where a switch lands in mods.ini.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>

#include "launcher/app/app.h"
#include "launcher/screens/controls.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/support/desktop/desktop.h"

namespace ks::launcher::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One press of a pad button, then what must have come of it.
struct PadStep {
    SDL_GamepadButton button;
    std::string what;
    std::function<bool(const ViewModel&)> done;
};

// A gamepad with every standard button and axis, which SDL maps as such by itself.
SDL_Joystick* attach_virtual_pad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.name = "Kestrel test pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    return id != 0 ? SDL_OpenJoystick(id) : nullptr;
}

class LauncherPad : public testing::Test {
protected:
    LauncherPad() {
        setenv("DISPLAY", desktop.name().c_str(), 1);
        setenv("SDL_VIDEO_DRIVER", "x11", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        setenv("VANTORLAUNCHER", "1", 1);  // no update check
        for (const char* name : {"KS_SHOT", "KS_SCREEN", "KS_TAB", "KS_DATA", "KS_SLOWMO"})
            unsetenv(name);
        // The screens' fonts and pictures, as the repository has them.
        for (const char* folder : {"launcher", "deps"})
            std::filesystem::create_directory_symlink(ks::test::repository() / folder,
                                                      repo.folder / folder);
        repo.folder.write("mods/speed/exefs/speed.pchtxt", "");
        repo.folder.write("config/mods.ini", "[mods]\nspeed = off\nskins = off\n");
    }

    // Runs the window until every step has come about or one waited in vain; then it is closed.
    void drive(const std::vector<PadStep>& steps) {
        app::App app(repo.paths, {});
        ASSERT_TRUE(app.init()) << "the launcher did not start";
        SDL_Joystick* pad = attach_virtual_pad();
        ASSERT_NE(pad, nullptr) << SDL_GetError();

        std::size_t next = 0;
        bool pad_seen = false, pressing = false, awaiting = false;
        Clock::time_point since = Clock::now();
        app.run([&] {
            ViewModel& model = app.model();
            const auto elapsed = Clock::now() - since;
            if (!pad_seen) {
                // The pad counts once the window has opened it and its glyphs show.
                if (model.glyph_style() == GlyphStyle::keyboard && elapsed < 10s)
                    return;
                pad_seen = true;
            } else if (pressing) {
                if (elapsed < 100ms)
                    return;
                SDL_SetJoystickVirtualButton(pad, steps[next].button, false);
                pressing = false;
                awaiting = true;
            } else if (awaiting) {
                if (!steps[next].done(model)) {
                    if (elapsed < 10s)
                        return;
                    failed_ = steps[next].what;
                    model.quit();
                    return;
                }
                awaiting = false;
                ++next;
            } else if (next == steps.size()) {
                model.quit();
                return;
            } else if (elapsed >= 150ms) {  // a moment between presses, as a player's would be
                SDL_SetJoystickVirtualButton(pad, steps[next].button, true);
                pressing = true;
            } else {
                return;
            }
            since = Clock::now();
        });
        focus_at_end_ = focused_control();
        style_at_end_ = app.model().glyph_style();
        SDL_CloseJoystick(pad);
    }

    std::string ini(std::string_view name) const {
        return repo.folder.read("config/" + std::string(name));
    }

    ks::test::Desktop desktop{1400, 900};
    ModelRepository repo;
    std::string failed_, focus_at_end_;
    GlyphStyle style_at_end_ = GlyphStyle::keyboard;
};

bool focus_is(const char* name) { return focused_control() == name; }

TEST_F(LauncherPad, TitleSettingsAndModsByPadAlone) {
    const auto on = [](const char* screen, const char* focus) {
        return [=](const ViewModel& model) {
            return model.vars().screen == screen && !model.vars().leaving && focus_is(focus);
        };
    };
    const auto focus_starts = [](const char* screen, std::string prefix) {
        return [=](const ViewModel& model) {
            return model.vars().screen == screen && !model.vars().leaving &&
                   focused_control().starts_with(prefix);
        };
    };
    drive({
        {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "the menu's Mods row", on("title", "menu:Mods")},
        {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "the menu's Settings row", on("title", "menu:Settings")},
        {SDL_GAMEPAD_BUTTON_SOUTH, "the settings' first row",
         focus_starts("settings", "setting:Display mode")},
        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "the display mode stepped",
         [&](const ViewModel&) { return ini("graphics.ini").contains("borderless"); }},
        {SDL_GAMEPAD_BUTTON_DPAD_DOWN, "the window size row",
         focus_starts("settings", "setting:Window size")},
        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, "the Controls tab, by wrapping",
         [](const ViewModel& model) { return model.vars().tab == 3; }},
        {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "the button prompts stepped",
         [&](const ViewModel&) { return ini("controllers.ini").contains("button_prompts"); }},
        {SDL_GAMEPAD_BUTTON_EAST, "the title menu again", on("title", "menu:Settings")},
        {SDL_GAMEPAD_BUTTON_DPAD_UP, "the menu's Mods row", on("title", "menu:Mods")},
        {SDL_GAMEPAD_BUTTON_SOUTH, "the first mod", on("mods", "mod:Faster runs")},
        {SDL_GAMEPAD_BUTTON_SOUTH, "a mod switched on",
         [&](const ViewModel&) { return ini("mods.ini").contains(" = on"); }},
        {SDL_GAMEPAD_BUTTON_EAST, "the title menu from the mods", on("title", "menu:Mods")},
    });
    EXPECT_EQ(failed_, "") << "waited in vain for " << failed_ << "; the focus was on \""
                           << focus_at_end_ << "\"";
    EXPECT_NE(style_at_end_, GlyphStyle::keyboard) << "the glyphs did not follow the pad";
    EXPECT_THAT(ini("graphics.ini"), testing::ContainsRegex("borderless"));
    EXPECT_THAT(ini("controllers.ini"), testing::ContainsRegex("button_prompts = [a-z]+"));
    EXPECT_THAT(ini("mods.ini"), testing::ContainsRegex("speed = on"));
}

}  // namespace
}  // namespace ks::launcher::test
