/*
 * Runs the launcher from its command line to its end: it opens the window and the GPU device,
 * builds the interface on them and turns the event loop until the model asks to quit. The App is
 * also the host that the model calls back, for dialogs, sounds, links and the hiding of the window
 * around a game. In each turn events go to the platform layer and the model, the model is updated,
 * and a frame is drawn if one is due. `init` must succeed before `run`, and the destructor also
 * takes down an App whose `init` stopped half-way. After an installed update the new launcher
 * starts only once the App is gone.
 */
#include "launcher/app/app.h"

#include "base/env.h"
#include "launcher/app/tick.h"
#include "launcher/images/gen_image.h"
#include "launcher/platform/window_watch.h"
#include "launcher/screens/faces.h"
#include "launcher/update/updater.h"

#include <fmt/format.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace ks::launcher::app {
namespace {

constexpr SDL_FColor clear_colour{3 / 255.0f, 8 / 255.0f, 23 / 255.0f, 1};
// A screenshot has this size whatever the display or the window measures.
constexpr int shot_width = 1280, shot_height = 800;
// An idle launcher wakes about 20 times a second, and about 33 times while a job runs, so that its
// progress shows sooner.
constexpr Uint32 idle_wait_ms = 50, job_wait_ms = 30;

const char* environment(const char* name) { return std::getenv(name); }

// The window's icon: the emblem, whole, as the launcher draws it.
constexpr std::string_view icon_source = "gen:vellphase?p=0.5&dim=0";

void set_window_icon(SDL_Window* window) {
    const images::GenImage image = images::generate(icon_source);
    SDL_Surface* icon = SDL_CreateSurface(image.width(), image.height(), SDL_PIXELFORMAT_RGBA32);
    // A missing icon is no reason to stop; the window keeps the system's own.
    if (icon == nullptr)
        return;
    // The window system takes straight alpha.
    const std::uint8_t* from = image.bytes().data();
    for (int y = 0; y < image.height(); ++y) {
        // The surface may pad its rows, so each one is found by its pitch, while the source is
        // packed and is simply walked through.
        auto* row = static_cast<std::uint8_t*>(icon->pixels) + std::ptrdiff_t(y) * icon->pitch;
        for (int x = 0; x < image.width(); ++x, from += 4) {
            const unsigned alpha = from[3];
            // Divides the premultiplied colour by its alpha: 64 at alpha 128 becomes 64 * 255 /
            // 128 = 127. Alpha 0 would divide by zero, and a colour above its alpha would pass
            // 255.
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] =
                    std::uint8_t(alpha == 0 ? 0 : std::min(255u, from[c] * 255u / alpha));
            row[x * 4 + 3] = std::uint8_t(alpha);
        }
    }
    SDL_SetWindowIcon(window, icon);
    SDL_DestroySurface(icon);
}

}  // namespace

// For pads that the type does not settle, the print on the lower face button decides: A there is
// the Xbox layout. Every other label, an unknown one included, gives the Nintendo glyphs.
GlyphStyle glyph_style_for_pad(SDL_GamepadType type, SDL_GamepadButtonLabel south_label) {
    switch (type) {
    case SDL_GAMEPAD_TYPE_PS3:
    case SDL_GAMEPAD_TYPE_PS4:
    case SDL_GAMEPAD_TYPE_PS5: return GlyphStyle::playstation;
    case SDL_GAMEPAD_TYPE_XBOX360:
    case SDL_GAMEPAD_TYPE_XBOXONE: return GlyphStyle::xbox;
    default:
        return south_label == SDL_GAMEPAD_BUTTON_LABEL_A ? GlyphStyle::xbox : GlyphStyle::nintendo;
    }
}

namespace {

// SDL gives null for a pad that is not open; the glyphs then stay as they are.
void follow_pad(ViewModel& model, SDL_Gamepad* pad) {
    if (pad != nullptr)
        model.set_glyph_style(glyph_style_for_pad(
            SDL_GetGamepadType(pad), SDL_GetGamepadButtonLabel(pad, SDL_GAMEPAD_BUTTON_SOUTH)));
}

}  // namespace

// The filter for `while_game_runs`: pads that come or go and requests to quit pass, while keys,
// buttons and the mouse do not, so that playing does not work the launcher's menus.
bool counts_while_game_runs(Uint32 type) {
    switch (type) {
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
    case SDL_EVENT_WINDOW_DESTROYED: return true;
    default: return false;
    }
}

// Starts at 1, past the program's own name. The value after "--returned" is not skipped but looked
// at again in the next pass: "--returned --play" gives 0, as `atoi` finds no digits, and also sets
// `play`. A "--returned" at the very end is ignored.
AppOptions read_options(const std::vector<std::string>& arguments) {
    AppOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--returned" && i + 1 < arguments.size())
            options.returned = std::atoi(arguments[i + 1].c_str());
        else if (arguments[i] == "--play")
            options.play = true;
    }
    // In UTF-8, as every path: the C run time's copy of the environment is in the code page.
    if (const std::optional<std::string> shot = env::text("KS_SHOT")) {
        // The variable hides the window even when it is empty; only a path in it asks for a
        // picture.
        options.hidden = true;
        if (!shot->empty())
            options.shot = *shot;
    }
    options.slow_motion = platform::slow_motion_factor(environment("KS_SLOWMO"));
    return options;
}

// Aims at 1280x800 times the display's scale, within nine tenths of the usable area. On 1920x1080
// at scale 1 that fits as it is. At scale 1.5 it would be 1920x1200 against a room of 1728x972, so
// k = min(0.81, 0.9) and the window becomes 1555x972.
SDL_Point window_size(SDL_Rect usable, float scale) {
    // SDL reports a scale of 0 when it cannot tell.
    if (scale <= 0)
        scale = 1;
    const float width = float(int(1280 * scale)), height = float(int(800 * scale));
    const float room_w = float(usable.w) * 0.9f, room_h = float(usable.h) * 0.9f;
    if (room_w >= width && room_h >= height)
        return {int(width), int(height)};
    // The smaller ratio serves both sides, which keeps the shape and fits the tighter one.
    const float k = std::min(room_h / height, room_w / width);
    return {int(width * k), int(height * k)};
}

App::App(LauncherPaths paths, AppOptions options)
    : paths_(std::move(paths)), options_(std::move(options)) {}

// Takes things down in the reverse order of their need: the users of ImGui before its context, the
// renderer before its device, the window's claim before the device, and the window before SDL. The
// pointers are checked because `init` may have failed before setting them.
App::~App() {
    dialogs_.close();  // before the model that takes the answers goes
    model_.reset();
    close_audio();
    platform_.reset();
    assets_.reset();
    if (context_ != nullptr)
        ImGui::DestroyContext(context_);
    renderer_.reset();
    if (device_ != nullptr) {
        if (window_ != nullptr)
            SDL_ReleaseWindowFromGPUDevice(device_, window_);
        SDL_DestroyGPUDevice(device_);
    }
    if (window_ != nullptr)
        SDL_DestroyWindow(window_);
    SDL_Quit();
}

// Each step needs the ones before it. A failure returns at once and leaves what exists to the
// destructor.
Result<> App::init() {
    SDL_SetAppMetadata("Kestrel", nullptr, "kestrel");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMEPAD))
        return fail("SDL cannot start: {}", SDL_GetError());
    SDL_Rect usable{0, 0, 1920, 1080};
    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    // Set again on failure, so that the size does not depend on what the failed call left behind.
    if (!SDL_GetDisplayUsableBounds(display, &usable))
        usable = {0, 0, 1920, 1080};
    const SDL_Point size = window_size(usable, SDL_GetDisplayContentScale(display));
    SDL_WindowFlags flags =
        SDL_WINDOW_VULKAN | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_RESIZABLE;
    if (options_.hidden)
        flags |= SDL_WINDOW_HIDDEN;
    window_ = SDL_CreateWindow("Kestrel", size.x, size.y, flags);
    if (window_ == nullptr)
        return fail("no window: {}", SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 640, 400);
    set_window_icon(window_);
    platform::watch_window(window_);
    // SPIR-V is what SDL's Vulkan driver takes, in keeping with the window's Vulkan flag.
    device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, nullptr);
    if (device_ == nullptr || !SDL_ClaimWindowForGPUDevice(device_, window_))
        return fail("no Vulkan device for the launcher's screens: {}", SDL_GetError());
    // In mailbox mode presenting does not wait for the display, so `run` paces the frames itself.
    // Without it the swapchain stays at SDL's default, which is vsync.
    if (SDL_WindowSupportsGPUPresentMode(device_, window_, SDL_GPU_PRESENTMODE_MAILBOX))
        SDL_SetGPUSwapchainParameters(device_, window_, SDL_GPU_SWAPCHAINCOMPOSITION_SDR,
                                      SDL_GPU_PRESENTMODE_MAILBOX);
    // The renderer is made for the swapchain's texture format, which is known only once the window
    // is claimed and its parameters are set.
    auto renderer =
        render::UiRenderer::create(device_, SDL_GetGPUSwapchainTextureFormat(device_, window_));
    if (!renderer)
        return fail("no Vulkan device for the launcher's screens: {}", renderer.error());
    renderer_ = std::move(*renderer);

    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Keeps ImGui from writing an imgui.ini into the current folder.
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendRendererName = "kestrel-sdl-gpu";
    // Promises ImGui that the renderer adds each draw command's vertex offset, which lets one list
    // go beyond 65536 vertices with 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    assets_ = std::make_unique<AssetStore>(*renderer_, paths_.ui);
    platform_ = std::make_unique<platform::SdlPlatform>(window_);
    clock_ = std::make_unique<platform::SlowClock>(options_.slow_motion);

    // Made last, because it is given this App as its host and the host's methods use the window,
    // the device and the clock from above.
    model_ = std::make_unique<ViewModel>(
        ModelSettings{.paths = paths_,
                      .returned = options_.returned,
                      .play = options_.play,
                      .updater = options_.updater.value_or(UpdaterSettings::from_build(paths_)),
                      .environment = current_environment()},
        *this);
    // The picture is taken here, and `running_` is cleared so that `run` returns without a turn. A
    // picture that fails is only reported; `init` still succeeds.
    if (options_.shot) {
        if (auto saved = save_screenshot(*options_.shot); !saved)
            fmt::print(stderr, "launcher: no screenshot: {}\n", saved.error());
        running_ = false;
    }
    return {};
}

// Builds ImGui's draw data and leaves the drawing to the caller, so that the window and a
// screenshot share it. Fonts and emblem are settled before `NewFrame`, since the font atlas must
// not change within a frame.
void App::build_frame(ImVec2 size) {
    const float scale = platform::layout_scale(size.x, size.y);
    // The tolerance spares a reload of the fonts for a change in scale too small to see.
    if (std::fabs(scale - font_scale_) > 0.01f) {
        // The faces are made again for the new size, so that text stays sharp.
        font_scale_ = scale;
        assets_->load_fonts(font_folders(paths_), scale);
    }
    const double now = clock_->seconds();
    const double delta = now - last_time_;
    last_time_ = now;
    last_delta_ = delta;
    platform_->new_frame(delta);
    // Set after the platform's own step, so that the caller's size holds even in a screenshot,
    // where it is not the window's.
    ImGui::GetIO().DisplaySize = size;
    update_emblem();
    ImGui::NewFrame();
    // The answer decides how long `run` waits before its next turn.
    animating_ = draw_screens(*model_, *assets_,
                              {.time = now, .delta = delta, .size = size, .scale = scale});
    ImGui::Render();
}

void App::frame() {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    build_frame({float(width), float(height)});
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
    if (commands == nullptr)
        return;
    SDL_GPUTexture* target = nullptr;
    Uint32 target_width = 0, target_height = 0;
    // A minimised window is no error to SDL: the call succeeds with a null texture, so both are
    // tested. A command buffer may be cancelled only while it has no swapchain texture, which is
    // so here.
    if (!SDL_WaitAndAcquireGPUSwapchainTexture(commands, window_, &target, &target_width,
                                               &target_height) ||
        target == nullptr) {
        SDL_CancelGPUCommandBuffer(commands);  // minimised
        return;
    }
    renderer_->draw(commands, target, target_width, target_height, *ImGui::GetDrawData(),
                    clear_colour);
    SDL_SubmitGPUCommandBuffer(commands);
}

Result<> App::save_screenshot(const std::string& path) {
    // Twice, with a pause: what the first frame starts has moved on by the second.
    const ImVec2 size{float(shot_width), float(shot_height)};
    model_->update(std::chrono::steady_clock::now());
    build_frame(size);
    SDL_Delay(350);
    model_->update(std::chrono::steady_clock::now());
    build_frame(size);
    // Drawn into memory and not into the swapchain, so the window can stay hidden.
    auto pixels =
        renderer_->draw_to_pixels(*ImGui::GetDrawData(), shot_width, shot_height, clear_colour);
    if (!pixels)
        return Failure(pixels.error());
    // The last argument is the length of a row in bytes, 1280 * 4 = 5120; stb returns 0 when it
    // fails.
    if (stbi_write_png(path.c_str(), shot_width, shot_height, 4, pixels->data(), shot_width * 4) ==
        0)
        return fail("{} cannot be written", path);
    return {};
}

void App::update_emblem() {
    // Worked out again when the shown screen changes; the emblem is dimmed off the title screen.
    const std::string& screen = model_->vars().screen;
    // Compared before the new name is stored, or no change would ever be seen.
    const bool force = screen != emblem_screen_;
    emblem_screen_ = screen;
    if (emblem_.update(std::int64_t(std::time(nullptr)), screen != "title", force)) {
        const images::EmblemPhase& phase = emblem_.current();
        model_->set_emblem(phase.emblem_source, phase.shimmer_source, phase.name);
    }
}

// Quitting goes through the model, whose wish `run` reads after the update, so the loop is not
// broken off in the middle of a turn. Other events go to the platform layer first; the second
// switch only picks the glyphs.
void App::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
    case SDL_EVENT_WINDOW_DESTROYED: model_->quit(); break;
    default: platform_->feed(event);
    }
    // The glyphs follow the device last used.
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_DOWN: model_->set_glyph_style(GlyphStyle::keyboard); break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        follow_pad(*model_, SDL_GetGamepadFromID(event.gbutton.which));
        break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        // Half of the axis's range, so that a stick drifting at 9000 does not take the glyphs from
        // the keyboard, while a push to -20000 does.
        if (std::abs(int(event.gaxis.value)) > 16384)
            follow_pad(*model_, SDL_GetGamepadFromID(event.gaxis.which));
        break;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
        // With several pads the last in the list decides.
        if (platform_->gamepads().empty())
            model_->set_glyph_style(GlyphStyle::keyboard);
        else
            follow_pad(*model_, platform_->gamepads().back());
        model_->refresh_status();
        break;
    default: break;
    }
}

bool App::open_folder_dialog(const std::string& start_folder) {
    // The answer comes on another thread, maybe after the model is gone: it goes through a ticket
    // that outlives both.
    SDL_ShowOpenFolderDialog(FolderDialogs::answer, dialogs_.ticket(), window_,
                             start_folder.empty() ? nullptr : start_folder.c_str(), false);
    // Says only that the dialog was asked for, not that a folder was chosen.
    return true;
}

void App::play_tick(Tick tick) {
    // Made once, kept for the program's life.
    static const std::vector<float> sounds[] = {synth_tick(1320, 0), synth_tick(880, 1320),
                                                synth_tick(1320, 880)};
    if (audio_failed_)
        return;
    // The device is opened at the first tick, and again at the first one after `close_audio`,
    // which is why audio is not among the subsystems that `init` starts.
    if (tick_stream_ == nullptr) {
        const SDL_AudioSpec spec{SDL_AUDIO_F32LE, 1, tick_rate};
        if (SDL_InitSubSystem(SDL_INIT_AUDIO))
            tick_stream_ = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec,
                                                     nullptr, nullptr);
        // A stream opened this way starts paused and is silent until it is resumed.
        if (tick_stream_ == nullptr || !SDL_ResumeAudioStreamDevice(tick_stream_)) {
            audio_failed_ = true;  // silently, for the rest of the run
            close_audio();
            return;
        }
    }
    // The enumerator's value is the index, so `sounds` must follow the order of `Tick` and grow
    // with it.
    const std::vector<float>& sound = sounds[static_cast<int>(tick)];
    // A tick cuts the one before short.
    SDL_ClearAudioStream(tick_stream_);
    SDL_PutAudioStreamData(tick_stream_, sound.data(), int(sound.size() * sizeof(float)));
    // Tells the stream that no more is coming, so that it does not hold back the last samples for
    // its conversion.
    SDL_FlushAudioStream(tick_stream_);
}

// Destroying the stream also closes the device opened with it. The null pointer makes a second
// call do nothing and lets `play_tick` open the sound again.
void App::close_audio() {
    if (tick_stream_ == nullptr)
        return;
    SDL_DestroyAudioStream(tick_stream_);
    tick_stream_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void App::game_started() {
    close_audio();  // the game opens the sound device itself
    // The window is hidden while the game runs; its events are still taken every 50 ms.
    SDL_HideWindow(window_);
}

void App::while_game_runs() {
    // The hidden window's input is the game's business, but pads that come and go and a request
    // to quit are the launcher's.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The rest is taken off the queue and dropped, so it does not reach the screens once the
        // game has ended.
        if (counts_while_game_runs(event.type))
            handle(event);
    }
}

// Without the new `last_time_`, an hour of play would reach the animations as one enormous step.
void App::game_ended() {
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    // The game's run is no frame's time step.
    last_time_ = clock_->seconds();
}

void App::open_url(const std::string& url) {
    if (!SDL_OpenURL(url.c_str()))
        fmt::print(stderr, "launcher: {} cannot be opened: {}\n", url, SDL_GetError());
}

std::string App::gpu_driver() {
    // Both the device and the driver's name can be null, and a string must not be made from a null
    // pointer.
    const char* driver = device_ != nullptr ? SDL_GetGPUDeviceDriver(device_) : nullptr;
    return driver != nullptr ? driver : "";
}

std::string App::desktop_folder() {
    const char* folder = SDL_GetUserFolder(SDL_FOLDER_DESKTOP);
    return folder != nullptr ? folder : "";
}

double App::interface_time() {
    // Until `init` has made the clock, the base class's time serves.
    return clock_ != nullptr ? clock_->seconds() : ModelHost::interface_time();
}

// With a frame pending, waits just until it is due: at 10.000 s with the next draw at 10.0125 s
// that is 12.5 ms, rounded up to 13. Rounding down would wake the loop too early and make it spin.
// A time already past gives 0.
Sint32 wait_before_turn(const TurnState& turn) {
    if (!turn.input_since_draw && !turn.animating)
        return Sint32(turn.job_runs ? job_wait_ms : idle_wait_ms);
    return std::max(0, int(std::ceil((turn.next_draw - turn.now) * 1000)));
}

int App::run(const std::function<void()>& each_turn) {
    // Lies before SDL's clock starts, so the first frame is due at once; the flag below keeps the
    // first turn from waiting as an idle one.
    double last_draw = -1;
    bool input_since_draw = true;
    while (running_) {
        // Asked for in every turn, so the pace follows the window to another display. An unknown
        // rate counts as 60.
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window_));
        const double refresh = mode != nullptr && mode->refresh_rate > 0 ? mode->refresh_rate : 60;
        const double next_draw = last_draw + 1 / refresh;
        // While something moves, frames come at the display's rate; else the loop only wakes to
        // look at the job and the clock.
        const Sint32 timeout = wait_before_turn({.now = double(SDL_GetTicksNS()) * 1e-9,
                                                 .next_draw = next_draw,
                                                 .input_since_draw = input_since_draw,
                                                 .animating = animating_,
                                                 .job_runs = model_->job_runs()});
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, timeout)) {
            handle(event);
            input_since_draw = true;
            // Empties the queue, so that a burst of events costs one update and one frame.
            while (SDL_PollEvent(&event))
                handle(event);
        }
        if (platform::window_gone())
            model_->quit();  // destroyed by another program: nothing is drawn any more
        // The update may run the game, which blocks: between frames, never inside one.
        model_->update(std::chrono::steady_clock::now());
        if (each_turn)
            each_turn();
        // Read before the drawing, so that no frame follows a request to quit.
        if (model_->quit_requested())
            running_ = false;
        if (running_ && double(SDL_GetTicksNS()) * 1e-9 >= next_draw) {
            // Taken before the frame is drawn, so that drawing time counts towards the interval
            // and does not lower the rate.
            last_draw = double(SDL_GetTicksNS()) * 1e-9;
            frame();
            input_since_draw = false;
        }
    }
    return 0;
}

// There is no model when `init` failed early.
bool App::update_installed() const { return model_ != nullptr && model_->update_installed(); }

int run_launcher(LauncherPaths paths, AppOptions options,
                 const std::function<void(App&)>& each_turn) {
    // Copied now, because `paths` is moved into the App.
    const std::string own_file = paths.exe;
    bool relaunch = false;
    {
        App app(std::move(paths), std::move(options));
        if (auto started = app.init(); !started) {
            fmt::print(stderr, "launcher: {}\n", started.error());
            // Leaving here still runs the App's destructor, which clears away what `init` had
            // made.
            return 1;
        }
        // An empty `each_turn` is passed on as null, which `run` tests; wrapped in the lambda it
        // would look callable and throw when called.
        app.run(each_turn ? std::function<void()>([&] { each_turn(app); }) : nullptr);
        relaunch = app.update_installed();
    }
    // The interface, the window and SDL are gone: the new launcher takes our place.
    if (relaunch)
        relaunch_launcher(own_file);
    return 0;
}

int launcher_main(const std::vector<std::string>& arguments, const std::string& exe) {
    ResolvedPaths resolved = resolve_paths(arguments, exe, PathSwitches::from_environment());
    // Warnings do not stop the start; the launcher goes on with the paths as resolved.
    for (const std::string& warning : resolved.warnings)
        fmt::print(stderr, "launcher: {}\n", warning);
    return run_launcher(std::move(resolved.paths), read_options(arguments));
}

}  // namespace ks::launcher::app
