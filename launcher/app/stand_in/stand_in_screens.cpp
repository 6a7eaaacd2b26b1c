// Stands in for the launcher's screens and model while they are being written: a title, the four
// faces, a row of generated pictures and the start's options, so that the window, the renderer
// and the screenshots can be seen working.
#include <imgui.h>

#include <chrono>
#include <string>

#include "launcher/model/app_link.h"
#include "launcher/screens/screens.h"

namespace ks::launcher {
namespace {

// What the functions below remember between calls; they leave their ViewModel argument unused.
struct StandInState {
    AppRequests* app = nullptr;
    LaunchOptions options;
    std::string last_run = "never ran";
    bool quit = false;
};

// One instance for the whole process, made at first use and shared by every ViewModel.
StandInState& state() {
    static StandInState held;
    return held;
}

}  // namespace

// A wish to quit raised elsewhere reaches the model only here, at its next update.
void ViewModel::update(std::chrono::steady_clock::time_point) { quit_ = state().quit; }

void attach_application(ViewModel&, AppRequests& app, const LaunchOptions& options) {
    state().app = &app;
    state().options = options;
    // A negative value means that no earlier run is known, and the text stays "never ran"; 0 is a
    // real exit code.
    if (options.returned >= 0)
        state().last_run = "returned " + std::to_string(options.returned);
    // Comes last, because game_ended() reads the stored options to decide whether to quit.
    if (options.play)
        app.start_game();
}

void folder_chosen(ViewModel&, int, const std::string&) {}

// After a start with `play`, any exit code ends the launcher, even 3, as long as `error` is empty.
// With an error it stays open and shows the text as the last run.
void game_ended(ViewModel&, int exit_code, const std::string& error) {
    state().last_run = error.empty() ? "returned " + std::to_string(exit_code) : error;
    if (state().options.play && error.empty())
        state().quit = true;
}

void close_requested(ViewModel&) { state().quit = true; }

// Positions are in units multiplied by the frame's scale. The window sits at 0, 0, so the draw
// list's screen positions and the text cursor's window positions agree. Pictures are asked for by
// source on every frame, which relies on the asset store's cache. The glow is added first so that
// it lies behind the rest.
void draw_screens(ViewModel&, UiAssets& assets, const UiFrame& frame) {
    const float s = frame.scale;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(frame.size);
    ImGui::Begin("stand-in", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const UiTexture glow = assets.texture("gen:glow?c1=6fe6ff&a1=90");
    list.AddImage(glow.id, {0, 0}, frame.size);
    const UiTexture emblem = assets.texture("gen:vellphase?p=0.300&dim=0");
    // 384 units square, the emblem's own size in pixels at scale 1; in a frame 1280 wide it spans
    // 860 to 1244.
    list.AddImage(emblem.id, {frame.size.x - 420 * s, 60 * s}, {frame.size.x - 36 * s, 444 * s});
    ImGui::SetCursorPos({80 * s, 80 * s});
    ImGui::PushFont(assets.font(FontRole::display));
    ImGui::TextUnformatted("KESTREL");
    ImGui::PopFont();
    ImGui::SetCursorPosX(80 * s);
    ImGui::PushFont(assets.font(FontRole::heading));
    ImGui::TextUnformatted("The launcher's base, with stand-in screens");
    ImGui::PopFont();
    ImGui::SetCursorPosX(80 * s);
    ImGui::PushFont(assets.font(FontRole::body));
    ImGui::Text("Last run: %s", state().last_run.c_str());
    ImGui::SetCursorPosX(80 * s);
    ImGui::Text("Screen %s, tab %d", state().options.screen.value_or("title").c_str(),
                state().options.tab.value_or(0));
    ImGui::PopFont();
    const char* glyphs[] = {"gen:glyph?n=enter&c=eafaff",       "gen:glyph?n=a&c=eafaff",
                            "gen:glyph?n=cross&c=eafaff",       "gen:glyph?n=key&t=Q&c=eafaff",
                            "gen:glyph?n=bumper&t=RB&c=eafaff", "gen:glyph?n=dpad&c=eafaff"};
    float x = 80 * s;
    for (const char* source : glyphs) {
        const UiTexture glyph = assets.texture(source);
        // Glyphs take half their picture's width: one 80 pixels wide covers 40 units, and the next
        // starts 56 further right, after a gap of 16.
        list.AddImage(glyph.id, {x, 520 * s}, {x + glyph.width / 2 * s, 520 * s + 40 * s});
        x += (glyph.width / 2 + 16) * s;
    }
    const UiTexture pill = assets.texture("gen:pill?w=240&h=60&f=13254a&c=6fe6ff&glow=6");
    list.AddImage(pill.id, {80 * s, 600 * s}, {320 * s, 660 * s});
    ImGui::End();
}

}  // namespace ks::launcher
