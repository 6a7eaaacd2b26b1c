// The launcher's application: the window and its GPU device, the interface library's context, the
// platform layer and the renderer, the main loop that waits for events and draws only when
// something may have changed, the screenshot mode and the game's starts.
#pragma once

#include <SDL3/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/app/assets.h"
#include "launcher/app/folder_dialogs.h"
#include "launcher/images/emblem.h"
#include "launcher/jobs/paths.h"
#include "launcher/model/view_model.h"
#include "launcher/platform/sdl_platform.h"
#include "launcher/platform/slow_clock.h"
#include "launcher/play/game_start.h"
#include "launcher/render/ui_renderer.h"

namespace ks::launcher::app {

// The start's options from the command line and the KS_ switches.
struct AppOptions {
    std::optional<int> returned;      // "--returned N": a previous run's exit code
    bool play = false;                // "--play": start the game at once, end after it
    std::optional<std::string> shot;  // KS_SHOT: a screenshot to this file, then the end
    bool hidden = false;              // KS_SHOT set at all, even empty
    double slow_motion = 1;
    std::optional<UpdaterSettings> updater;  // where updates come from; none: the build's own
};

AppOptions read_options(const std::vector<std::string>& arguments);

// The button glyphs for a pad: by its type, else by the label of its south button.
GlyphStyle glyph_style_for_pad(SDL_GamepadType type, SDL_GamepadButtonLabel south_label);

// The window's size for a display of `usable` pixels at `scale`: 1280 × 800 × scale, or 90 per
// cent of what limits it, keeping 16:10.
SDL_Point window_size(SDL_Rect usable, float scale);

// What decides how long the main loop waits for an event before its next turn.
struct TurnState {
    double now = 0, next_draw = 0;  // seconds
    bool input_since_draw = false;
    bool animating = false;  // the screens move: the next frame is due at the display's rate
    bool job_runs = false;   // a job is looked at every 30 ms, else the loop wakes every 50 ms
};
Sint32 wait_before_turn(const TurnState& turn);

// The events that the launcher takes while the game runs and its window is hidden: pads plugged
// in or pulled out, and requests to quit.
bool counts_while_game_runs(Uint32 type);

class App final : public ModelHost {
public:
    App(LauncherPaths paths, AppOptions options);
    ~App() override;

    // Window, device, context, fonts and model. The error is the one line that start-up prints.
    Result<> init();
    // The loop, until the model asks to quit. Returns the program's exit code. `each_turn`, when
    // given, runs once a turn after the events and before any drawing: a test drives the window
    // with it.
    int run(const std::function<void()>& each_turn = {});
    // One frame: update, screens, draw onto the window.
    void frame();
    // The screens drawn at 1280 × 800 off screen into a PNG file.
    Result<> save_screenshot(const std::string& path);

    // What the model asks of the application.
    bool open_folder_dialog(const std::string& start_folder) override;
    void play_tick(Tick tick) override;
    void game_started() override;
    void while_game_runs() override;
    void game_ended() override;
    void open_url(const std::string& url) override;
    std::string gpu_driver() override;
    std::string desktop_folder() override;
    double interface_time() override;

    ViewModel& model() { return *model_; }
    // The time step of the last frame built, in seconds of the interface clock.
    double last_frame_delta() const { return last_delta_; }
    // An update was installed: the launcher starts again once this one has closed.
    bool update_installed() const;
    const std::vector<SDL_Gamepad*>& gamepads() const { return platform_->gamepads(); }

private:
    void handle(const SDL_Event& event);
    void build_frame(ImVec2 size);
    void update_emblem();
    void close_audio();

    LauncherPaths paths_;
    AppOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_GPUDevice* device_ = nullptr;
    std::unique_ptr<render::UiRenderer> renderer_;
    std::unique_ptr<AssetStore> assets_;
    std::unique_ptr<platform::SdlPlatform> platform_;
    std::unique_ptr<platform::SlowClock> clock_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ViewModel> model_;
    images::EmblemClock emblem_{images::EmblemClock::forced_from_environment()};
    std::string emblem_screen_;
    SDL_AudioStream* tick_stream_ = nullptr;
    bool audio_failed_ = false;
    bool running_ = true;
    bool animating_ = true;
    double last_time_ = 0, last_delta_ = 0;
    float font_scale_ = 0;
    FolderDialogs dialogs_{
        [this](std::string folder) { model_->folder_chosen(std::move(folder)); }};
};

// The launcher's life: the window and its loop (with `each_turn`, as `App::run` takes it), and
// when an update was installed, the new launcher started once this one has closed everything.
// The program's exit code.
int run_launcher(LauncherPaths paths, AppOptions options,
                 const std::function<void(App&)>& each_turn = {});

// The whole program after "--prepare" has been ruled out.
int launcher_main(const std::vector<std::string>& arguments, const std::string& exe);

}  // namespace ks::launcher::app
