/*
 * Draws the screens' shared controls and keeps track, by name, of which one has the focus. A
 * control is submitted to the interface library first; take_focus_if_first() and name_focus() then
 * act on that last item, so they have to run before another item is submitted. The focused name
 * lives in one static record that begin_focus_frame() empties and the controls fill again as they
 * are drawn. The key hints at the bottom turn clicks into key presses or calls on the model.
 */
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

// The ring lies outside the box: a focus width of 2 puts it 3 units out, which leaves a gap of
// about 2. The corner radius grows by the same amount, so that the curves stay parallel.
void draw_focus_ring(const ImRect& box) {
    const Theme& t = theme();
    const float grow = t.focus_width * 1.5f;
    ImGui::GetWindowDrawList()->AddRect(box.Min - ImVec2(grow, grow), box.Max + ImVec2(grow, grow),
                                        t.focus, t.rounding + grow, 0, t.focus_width);
}

// The `true` lets a held key repeat, so these checks can succeed again and again during one long
// press.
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
    // The mouse moves the focus, and its ring, to what it passes over; a text field takes it only
    // from a click, and keeps it from the mouse once the player has typed in it.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = ImGui::GetIO();
    // Only a moving mouse takes the focus. One that rests on a control would otherwise pull it
    // back each frame from a player using keys or a gamepad.
    const bool mouse_moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
    const bool typing = g.NavId != 0 && g.ActiveId == g.NavId && ImGui::GetIO().WantTextInput;
    if (mouse_moved && ImGui::IsItemHovered() && !ImGui::IsItemFocused() && !typing &&
        !(g.LastItemData.InFlags & ImGuiItemFlags_Inputable)) {
        // The focus changes at once, so the check below already names this control and draws its
        // ring in the same frame.
        ImGui::SetFocusID(id, ImGui::GetCurrentWindow());
        g.NavDisableHighlight = false;
    }
    if (ImGui::IsItemFocused()) {
        focus_names().focused = name;
        draw_focus_ring(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
}

// The first enabled control to call this uses up the request, and later ones find the flag
// cleared. Callers run it before name_focus(), so that the new focus is named and ringed in the
// same frame.
void take_focus_if_first(ScreenContext& context) {
    if (!context.focus_first)
        return;
    context.focus_first = false;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
}

void focus_is(std::string_view name) { focus_names().focused = name; }

std::string focused_control() { return focus_names().focused; }

// Until a focused control is drawn and named again, focused_control() returns an empty string.
void begin_focus_frame() {
    focus_names().names.clear();
    focus_names().focused.clear();
}

bool button(ScreenContext& context, std::string_view name, std::string_view label, bool enabled) {
    ImGui::PushFont(font_of(context.assets, FontRole::body));
    ImGui::BeginDisabled(!enabled);
    // The name is part of the control's id, so two buttons with the same label stay apart.
    ImGui::PushID(name.data(), name.data() + name.size());
    const bool pressed = ImGui::Button(std::string(label).c_str());
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::PopFont();
    // A disabled button is neither given the first focus nor named, so the request passes on to
    // the next control.
    if (enabled) {
        take_focus_if_first(context);
        name_focus(name);
    }
    return pressed && enabled;
}

// Returns whether the row was pressed and does not change `on`; the caller does the switching.
bool switch_row(ScreenContext& context, std::string_view name, std::string_view label,
                std::string_view note, bool on, bool enabled, std::string_view tag) {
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
    // The Selectable supplies the pressing and highlighting for the whole row. Its label shows
    // nothing, and the words are drawn over it afterwards.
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
    const std::string label_text(label);
    list.AddText(body, size, at + ImVec2(12 * context.dp, 4 * context.dp), colour,
                 label_text.c_str());
    if (!tag.empty()) {
        ImFont* small = font_of(context.assets, FontRole::small);
        const float label_width = body->CalcTextSizeA(size, FLT_MAX, 0, label_text.c_str()).x;
        // The label starts at 12 dp, so 24 dp plus its width leaves a gap of 12 dp before the tag.
        // Adding the difference in font size lines up the lower edges: with sizes 20 and 14 the
        // tag sits 6 lower.
        list.AddText(
            small, small->FontSize,
            at + ImVec2(24 * context.dp + label_width, 4 * context.dp + size - small->FontSize),
            t.accent, std::string(tag).c_str());
    }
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
    // Passing both ends means that the view needs no terminating zero, and percent signs are shown
    // as they are.
    ImGui::TextUnformatted(words.data(), words.data() + words.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void wrapped_text(ScreenContext& context, FontRole role, ImU32 colour, std::string_view words) {
    // A wrap position of 0 means the right edge of the window's content.
    ImGui::PushTextWrapPos(0);
    text(context, role, colour, words);
    ImGui::PopTextWrapPos();
}

// The hints are laid out from left to right along the bottom of the frame, each as wide as its
// picture, its words and the space between.
void key_hints(ScreenContext& context, bool with_tabs) {
    ViewModel& model = context.model;
    // What a click on a hint does: the key it shows, pressed.
    enum class Action { choose, back, tab_left, tab_right, change };
    struct Hint {
        std::string glyph;
        std::string_view words;
        Action action;
    };
    std::vector<Hint> hints = {{model.glyph_ok(), "Choose", Action::choose},
                               {model.glyph_back(), "Back", Action::back}};
    if (with_tabs) {
        hints.push_back({model.glyph_tab_l(), "Previous tab", Action::tab_left});
        hints.push_back({model.glyph_tab_r(), "Next tab", Action::tab_right});
        hints.push_back({model.glyph_change(), "Change", Action::change});
    }
    const Theme& t = theme();
    ImDrawList& list = *ImGui::GetWindowDrawList();
    ImFont* font = font_of(context.assets, FontRole::small);
    const float size = font->FontSize;
    const float side = size * 1.4f;
    ImVec2 at(t.margin * context.dp, context.frame.size.y - 44 * context.dp);
    ImGuiIO& io = ImGui::GetIO();
    for (const Hint& hint : hints) {
        const std::string words(hint.words);
        const UiTexture glyph = context.assets.texture(hint.glyph);
        // The picture keeps its proportions at the height `side`: with a font size of 20, side is
        // 28 and a 64 × 32 picture becomes 56 wide. Without a picture the width is 0 and the words
        // move left.
        const float glyph_width =
            glyph.id != 0 ? side * glyph.width / std::max(glyph.height, 1.0f) : 0;
        const float words_at = glyph_width + 6 * context.dp;
        const float width = words_at + font->CalcTextSizeA(size, FLT_MAX, 0, words.c_str()).x;
        const ImRect box(at, at + ImVec2(width, side));
        // A button that takes no focus of its own, so that what had it keeps it.
        const ImGuiID id = ImGui::GetID(words.c_str());
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        ImGui::ItemSize(ImVec2(0, 0));
        const bool added = ImGui::ItemAdd(box, id);
        ImGui::PopItemFlag();
        bool hovered = false, held = false;
        // Clicks are ignored while the screen is leaving, so that a second action cannot start
        // during the fade.
        const bool clicked =
            added && !context.model.vars().leaving &&
            ImGui::ButtonBehavior(box, id, &hovered, &held, ImGuiButtonFlags_NoNavFocus);
        const ImU32 colour = hovered ? t.text : t.dim;
        if (glyph.id != 0)
            list.AddImage(glyph.id, at, at + ImVec2(glyph_width, side));
        list.AddText(font, size, at + ImVec2(words_at, (side - size) * 0.5f), colour,
                     words.c_str());
        if (clicked) {
            // The events are queued, so a later frame sees the press. The release goes with it, or
            // the key would count as held.
            const auto tap = [&io](ImGuiKey key) {
                io.AddKeyEvent(key, true);
                io.AddKeyEvent(key, false);
            };
            // "Choose" and "Change" are meant for whichever control has the focus and so go out as
            // keys; the others call the model directly.
            switch (hint.action) {
            case Action::choose: tap(ImGuiKey_Enter); break;
            case Action::back: model.go_back(); break;
            case Action::tab_left: model.tab(model.vars().tab - 1); break;
            case Action::tab_right: model.tab(model.vars().tab + 1); break;
            case Action::change:
                // The glyph's left half steps back, the rest forward.
                tap(io.MousePos.x < at.x + glyph_width * 0.5f ? ImGuiKey_LeftArrow
                                                              : ImGuiKey_RightArrow);
                break;
            }
        }
        at.x += width + 24 * context.dp;
    }
}

// Each of these checks accepts a keyboard key or its gamepad counterpart, so the screens need not
// know which device is in use.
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
