#define IMGUI_DEFINE_MATH_OPERATORS  // before the library's headers

#include "launcher/screens/controls.h"

#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "launcher/screens/theme.h"

namespace ks::launcher {
namespace {

struct FocusNames {
    std::map<ImGuiID, std::string> names;  // of this frame's controls
    std::string focused;                   // of the last frame
};

FocusNames& focus_names() {
    static FocusNames names;
    return names;
}

void draw_focus_ring(const ImRect& box) {
    const Theme& t = theme();
    const float grow = t.focus_width * 1.5f;
    ImGui::GetWindowDrawList()->AddRect(box.Min - ImVec2(grow, grow), box.Max + ImVec2(grow, grow),
                                        t.focus, t.rounding + grow, 0, t.focus_width);
}

bool any_pressed(std::initializer_list<ImGuiKey> keys) {
    for (const ImGuiKey key : keys) {
        if (ImGui::IsKeyPressed(key, true))
            return true;
    }
    return false;
}

}  // namespace

void name_focus(std::string_view name) {
    const ImGuiID id = ImGui::GetItemID();
    focus_names().names[id] = name;
    if (ImGui::IsItemFocused()) {
        focus_names().focused = name;
        draw_focus_ring(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
}

void take_focus_if_first(ScreenContext& context) {
    if (!context.focus_first)
        return;
    context.focus_first = false;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
}

void focus_is(std::string_view name) { focus_names().focused = name; }

std::string focused_control() { return focus_names().focused; }

void begin_focus_frame() {
    focus_names().names.clear();
    focus_names().focused.clear();
}

bool button(ScreenContext& context, std::string_view name, std::string_view label, bool enabled) {
    ImGui::PushFont(font_of(context.assets, FontRole::body));
    ImGui::BeginDisabled(!enabled);
    ImGui::PushID(name.data(), name.data() + name.size());
    const bool pressed = ImGui::Button(std::string(label).c_str());
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::PopFont();
    if (enabled) {
        take_focus_if_first(context);
        name_focus(name);
    }
    return pressed && enabled;
}

bool switch_row(ScreenContext& context, std::string_view name, std::string_view label,
                std::string_view note, bool on, bool enabled) {
    const Theme& t = theme();
    // As wide as the settings' rows: the margin on the right as on the left, so that the focus
    // ring is whole.
    const float width =
        std::max(context.frame.size.x - t.margin * context.dp - ImGui::GetCursorScreenPos().x,
                 t.row_height * context.dp);
    const float height = t.row_height * context.dp;
    ImGui::BeginDisabled(!enabled);
    ImGui::PushID(name.data(), name.data() + name.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::Selectable("##switch", false, 0, ImVec2(width, height));
    ImGui::PopID();
    ImGui::EndDisabled();
    if (enabled) {
        take_focus_if_first(context);
        name_focus(name);
    }
    ImDrawList& list = *ImGui::GetWindowDrawList();
    ImFont* body = font_of(context.assets, FontRole::body);
    const float size = ImGui::GetFontSize();
    const ImU32 colour = enabled ? t.text : t.dim;
    list.AddText(body, size, at + ImVec2(12 * context.dp, 4 * context.dp), colour,
                 std::string(label).c_str());
    list.AddText(body, size * 0.85f, at + ImVec2(12 * context.dp, 4 * context.dp + size), t.dim,
                 std::string(note).c_str());
    const char* state = on ? "On" : "Off";
    const float state_width = ImGui::CalcTextSize(state).x;
    list.AddText(body, size, at + ImVec2(width - state_width - 16 * context.dp, 10 * context.dp),
                 on ? t.good : t.dim, state);
    return pressed && enabled;
}

void text(ScreenContext& context, FontRole role, ImU32 colour, std::string_view words) {
    ImGui::PushFont(font_of(context.assets, role));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(words.data(), words.data() + words.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void wrapped_text(ScreenContext& context, FontRole role, ImU32 colour, std::string_view words) {
    ImGui::PushTextWrapPos(0);
    text(context, role, colour, words);
    ImGui::PopTextWrapPos();
}

void key_hints(ScreenContext& context, bool with_tabs) {
    const ViewModel& model = context.model;
    struct Hint {
        std::string glyph;
        std::string_view words;
    };
    std::vector<Hint> hints = {{model.glyph_ok(), "Choose"}, {model.glyph_back(), "Back"}};
    if (with_tabs) {
        hints.push_back({model.glyph_tab_l(), "Previous tab"});
        hints.push_back({model.glyph_tab_r(), "Next tab"});
        hints.push_back({model.glyph_change(), "Change"});
    }
    const Theme& t = theme();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const float size = ImGui::GetFontSize();
    ImVec2 at(t.margin * context.dp, context.frame.size.y - 40 * context.dp);
    for (const Hint& hint : hints) {
        const UiTexture glyph = context.assets.texture(hint.glyph);
        if (glyph.id != 0) {
            const float side = size * 1.2f;
            list.AddImage(glyph.id, at, at + ImVec2(side, side));
            at.x += side + 6 * context.dp;
        }
        const std::string words(hint.words);
        list.AddText(at, t.dim, words.c_str());
        at.x += ImGui::CalcTextSize(words.c_str()).x + 24 * context.dp;
    }
}

bool pressed_up() { return any_pressed({ImGuiKey_UpArrow, ImGuiKey_GamepadDpadUp}); }
bool pressed_down() { return any_pressed({ImGuiKey_DownArrow, ImGuiKey_GamepadDpadDown}); }
bool pressed_left() { return any_pressed({ImGuiKey_LeftArrow, ImGuiKey_GamepadDpadLeft}); }
bool pressed_right() { return any_pressed({ImGuiKey_RightArrow, ImGuiKey_GamepadDpadRight}); }
bool pressed_confirm() {
    return any_pressed(
        {ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Space, ImGuiKey_GamepadFaceDown});
}
bool pressed_back() { return any_pressed({ImGuiKey_Escape, ImGuiKey_GamepadFaceRight}); }
bool pressed_tab_left() { return any_pressed({ImGuiKey_Q, ImGuiKey_GamepadL1}); }
bool pressed_tab_right() { return any_pressed({ImGuiKey_E, ImGuiKey_GamepadR1}); }

}  // namespace ks::launcher
