#define IMGUI_DEFINE_MATH_OPERATORS  // before the library's headers

#include "launcher/screens/screens.h"

#include <imgui_internal.h>

#include "launcher/screens/animation.h"
#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {
namespace {

constexpr float reference_width = 1280, reference_height = 800;
constexpr float leaving_drop_dp = 14;

constexpr struct {
    std::string_view name;
    void (*draw)(ScreenContext&);
} screen_table[] = {
    {"title", draw_title},       {"setup", draw_setup}, {"build", draw_build},
    {"settings", draw_settings}, {"mods", draw_mods},
};

// What the screens remember between frames: when the shown screen came and when it began to
// leave, and whether a text field had the keys.
struct ScreenMemory {
    std::string shown;
    double shown_at = 0, leaving_at = -1;
    bool text_field_active = false;
    std::string focus;  // the control that had the focus in the last frame
};

ScreenMemory& memory() {
    static ScreenMemory instance;
    return instance;
}

}  // namespace

bool draw_screens(ViewModel& model, UiAssets& assets, const UiFrame& frame) {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    const float dp =
        std::max(0.25f, std::min(frame.size.x / reference_width, frame.size.y / reference_height));
    apply_theme(ImGui::GetStyle(), dp);

    ScreenMemory& memory = launcher::memory();
    const ModelVariables& vars = model.vars();
    if (vars.screen != memory.shown) {
        memory.shown = vars.screen;
        memory.shown_at = frame.time;
    }
    if (vars.leaving && memory.leaving_at < 0)
        memory.leaving_at = frame.time;
    if (!vars.leaving)
        memory.leaving_at = -1;

    const bool typing = memory.text_field_active;
    bool focus_first = model.take_refocus();
    // Focus is always somewhere to be seen: a screen whose focus was lost gets its first control.
    if (!vars.leaving && vars.screen != "title" && ImGui::GetCurrentContext()->NavId == 0)
        focus_first = true;
    begin_focus_frame();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(frame.size);
    ImGui::Begin("launcher", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (focus_first)
        ImGui::SetWindowFocus();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const int first_vertex = list.VtxBuffer.Size;
    ImGui::PushFont(font_of(assets, FontRole::body));

    ScreenContext context{model, assets, frame, dp, focus_first, typing};
    ImGui::SetCursorPos(ImVec2(theme().margin * dp, theme().margin * dp * 0.6f));
    ImGui::BeginGroup();
    for (const auto& screen : screen_table) {
        if (screen.name == vars.screen)
            screen.draw(context);
    }
    ImGui::EndGroup();
    ImGui::PopFont();

    // Back leaves a text field first, and only then the screen.
    if (!typing && !ImGui::GetIO().WantTextInput && pressed_back())
        model.go_back();
    memory.text_field_active = ImGui::GetIO().WantTextInput || ImGui::IsAnyItemActive();

    // A move of the focus ticks, on every screen but the title, whose menu ticks itself; a focus
    // that a screen takes as it is shown does not.
    const std::string focus = focused_control();
    if (!focus.empty() && focus != memory.focus && !focus_first && vars.screen != "title" &&
        !memory.focus.empty())
        model.focus_moved();
    if (!focus.empty() || focus_first)
        memory.focus = focus;

    const double since_shown = frame.time - memory.shown_at;
    float opacity = entering_opacity(since_shown);
    float drop = 0;
    if (memory.leaving_at >= 0) {
        const double since = frame.time - memory.leaving_at;
        opacity = std::min(opacity, leaving_opacity(since));
        drop = leaving_drop_dp * dp * (1 - leaving_opacity(since));
    }
    if (opacity < 1 || drop != 0)
        transform_vertices(list, first_vertex, frame.size * 0.5f, 1, ImVec2(0, drop), opacity);
    ImGui::End();
    return context.animating || vars.leaving || since_shown < leaving_seconds;
}

}  // namespace ks::launcher
