// The launcher's application in the test's own process, on a desktop of its own: what happens
// while the game runs and after it, the folder picker's late answers, and the start of the new
// launcher after an update.
#include <gmock/gmock.h>

#include <chrono>

#include "launcher/app/app.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/launcher/update/release_service.h"
#include "tests/support/desktop/desktop.h"

namespace ks::launcher::test {
namespace {

using namespace std::chrono_literals;

// A gamepad with every standard button and axis, which SDL maps as such by itself.
SDL_JoystickID attach_virtual_pad(const char* name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.name = name;
    return SDL_AttachVirtualJoystick(&desc);
}

std::vector<SDL_JoystickID> open_pads(const app::App& app) {
    std::vector<SDL_JoystickID> ids;
    for (SDL_Gamepad* pad : app.gamepads())
        ids.push_back(SDL_GetGamepadID(pad));
    return ids;
}

class LauncherLife : public testing::Test {
protected:
    LauncherLife() {
        setenv("DISPLAY", desktop.name().c_str(), 1);
        setenv("SDL_VIDEO_DRIVER", "x11", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        setenv("VANTORLAUNCHER", "1", 1);  // no update check
        for (const char* name : {"KS_SHOT", "KS_SCREEN", "KS_TAB", "KS_DATA", "KS_SLOWMO"})
            unsetenv(name);
    }

    // Turns until `done` holds or a long time has passed; whether it came about.
    static bool turn_until(const std::function<void()>& turn, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            turn();
        }
        return true;
    }

    ks::test::Desktop desktop{1400, 900};
    ModelRepository repo;
};

// While the game runs, the launcher still opens a pad that is plugged in, closes one that is
// pulled out, and keeps a request to quit for when the game has ended.
TEST_F(LauncherLife, PadsAndAQuitDuringTheGameAreNotLost) {
    app::App app(repo.paths, {});
    ASSERT_TRUE(app.init());
    const SDL_JoystickID before = attach_virtual_pad("pad before the game");
    SDL_JoystickID during = 0;
    bool pads_followed = false, quit_kept = false;
    app.run([&] {
        if (open_pads(app) != std::vector{before})
            return;  // the loop opens the first pad
        app.game_started();
        during = attach_virtual_pad("pad during the game");
        SDL_DetachVirtualJoystick(before);
        SDL_Event quit{.type = SDL_EVENT_QUIT};
        SDL_PushEvent(&quit);
        pads_followed = turn_until([&] { app.while_game_runs(); },
                                   [&] { return open_pads(app) == std::vector{during}; });
        app.game_ended();
        quit_kept = app.model().quit_requested();
        app.model().quit();
    });
    EXPECT_TRUE(pads_followed) << "the pads open at the end: " << open_pads(app).size();
    EXPECT_TRUE(quit_kept) << "the quit request was lost";
    SDL_DetachVirtualJoystick(during);
}

// The game runs between frames: the frame after it moves the screens on by one frame's time, not
// by the whole game's.
TEST_F(LauncherLife, TheFrameAfterTheGameTakesAnOrdinaryStep) {
    repo.make_built("sleep 0.6");
    app::App app(repo.paths, {});
    ASSERT_TRUE(app.init());
    int turns = 0, after = 0;
    double largest = 0;
    app.run([&] {
        ViewModel& model = app.model();
        if (++turns == 5)
            model.play();
        if (!model.game_exit_code())
            return;
        if (after++ > 0)  // this turn's frame is yet to come
            largest = std::max(largest, app.last_frame_delta());
        if (after == 30)
            model.quit();
    });
    EXPECT_EQ(app.model().game_exit_code(), 0);
    EXPECT_LT(largest, 0.3) << "a frame after the game stepped over the game's run";
}

// The folder picker answers on a thread of its own, maybe once the launcher is going: a late
// answer is dropped, never delivered into what is gone.
TEST(FolderDialogs, AnAnswerAfterTheCloseIsDropped) {
    auto chosen = std::make_unique<std::vector<std::string>>();
    auto dialogs = std::make_unique<app::FolderDialogs>(
        [&chosen](std::string folder) { chosen->push_back(std::move(folder)); });
    void* early = dialogs->ticket();
    void* late = dialogs->ticket();
    void* cancelled = dialogs->ticket();
    const char* const folders[] = {"/the/dump", nullptr};
    app::FolderDialogs::answer(early, folders, 0);
    app::FolderDialogs::answer(cancelled, nullptr, -1);
    EXPECT_THAT(*chosen, testing::ElementsAre("/the/dump"));
    dialogs.reset();
    chosen.reset();
    app::FolderDialogs::answer(late, folders, 0);  // into nothing
}

// An update is installed from the release service; the launcher then closes and the new files'
// launcher starts in its place.
TEST_F(LauncherLife, AfterAnUpdateTheNewLauncherStarts) {
    const Path started = repo.folder / "started";
    repo.folder.write_script("bin/kestrel-launcher",
                             "echo old launcher > '" + started.string() + "'");
    const std::string top = "kestrel-v0.5.0/";
    ks::test::ReleaseService service(repo.folder / "served", repo.folder / "requests");
    service.publish("v0.5.0",
                    {{top, ""},
                     {top + "bin/kestrel-launcher",
                      "#!/bin/sh\necho \"new launcher $#\" > '" + started.string() + "'\n"},
                     {top + "README", "the new release"}});

    const LauncherPaths paths =
        resolve_paths({}, (repo.folder / "bin/kestrel-launcher").string(), {}).paths;
    // The real build tool in place of the model's stand-in: it checks the download's digest.
    std::filesystem::remove(Path(paths.build) / "ksbuild");
    std::filesystem::create_symlink(KS_BUILD_TOOL, Path(paths.build) / "ksbuild");
    app::AppOptions options;
    options.updater = UpdaterSettings{
        .paths = paths, .release_address = service.address("latest.json"), .own_version = "v0.4.0"};
    bool asked = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const int code = app::run_launcher(paths, options, [&](app::App& app) {
        ViewModel& model = app.model();
        if (std::chrono::steady_clock::now() > deadline)
            model.quit();
        // The title offers the update; the player takes it.
        if (!asked && model.vars().update_tag == "v0.5.0") {
            asked = true;
            model.install_update();
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(asked) << "no update was offered";
    EXPECT_EQ(repo.folder.read("README"), "the new release");
    ASSERT_TRUE(is_file(started)) << "no launcher started after the update";
    EXPECT_EQ(repo.folder.read("started"), "new launcher 0\n");
}

}  // namespace
}  // namespace ks::launcher::test
