// The settings screen: four tabs of settings, each row stepped left and right through its
// choices, with a nudge of its value at each step; under the picture's settings, the converted
// texture cache.
#define IMGUI_DEFINE_MATH_OPERATORS  // before the library's headers

#include <imgui_internal.h>

#include <map>

#include "launcher/model/settings_schema.h"
#include "launcher/screens/animation.h"
#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {
namespace {

// Indexed by tab number, so the order must match the model's tabs and there must be an entry for
// each number below setting_tab_count.
constexpr std::string_view tab_names[] = {"Display", "Picture", "Upscaling", "Controls"};

// When each row's current bump began.
struct BumpClock {
    std::map<int, std::pair<std::string, double>> started;  // row to (bump text, start)
};

// The clock outlives a frame: rows are redrawn from scratch each time, and only this map knows
// when a nudge began.
BumpClock& bumps() {
    static BumpClock instance;
    return instance;
}

// The row's nudge in dp now; `moving` is set while the nudge lasts.
float bump_of(const SettingRow& row, double now, bool& moving) {
    // A row seen for the first time gets an empty text and start 0. Only a change of text restarts
    // the nudge, so a row whose text stays the same lets its nudge run out.
    auto& [bump, start] = bumps().started[row.index];
    if (bump != row.bump) {
        bump = row.bump;
        start = now;
    }
    const auto parsed = parse_bump(row.bump);
    if (!parsed)
        return 0;
    // Or-ed with the old value, so that a resting row does not cancel the movement reported by one
    // drawn before it. With a nudge of 0.2 seconds begun at 10.0, it is set at 10.1 and left alone
    // at 10.3.
    moving = moving || now - start < parsed->seconds;
    return bump_offset(*parsed, now - start);
}

}  // namespace

void draw_settings(ScreenContext& context) {
    ViewModel& model = context.model;
    const ModelVariables& vars = model.vars();
    const Theme& t = theme();
    const float dp = context.dp;

    // While the player types, Q and E are letters for the field and must not change the tab.
    if (!context.text_field_active && !vars.leaving) {
        if (pressed_tab_left())
            model.tab(vars.tab - 1);
        if (pressed_tab_right())
            model.tab(vars.tab + 1);
    }

    text(context, FontRole::heading, t.text, "Settings");
    // The tabs: Q and E or the shoulders change them; they are no stop of the focus.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    for (int i = 0; i < setting_tab_count; ++i) {
        if (i > 0)
            ImGui::SameLine();
        const bool shown = i == vars.tab;
        ImGui::PushStyleColor(ImGuiCol_Text, shown ? t.text : t.dim);
        ImGui::PushID(i);
        if (ImGui::Selectable(std::string(tab_names[i]).c_str(), shown, 0, ImVec2(150 * dp, 0)))
            model.tab(i);
        ImGui::PopID();
        ImGui::PopStyleColor();
    }
    ImGui::PopItemFlag();
    ImGui::Dummy(ImVec2(0, 6 * dp));

    ImDrawList& list = *ImGui::GetWindowDrawList();
    // A 1280 by 800 window has a dp of 1, which leaves 1280 - 2 * 56 = 1168 for a row.
    const float width = context.frame.size.x - 2 * t.margin * dp;
    const float height = t.row_height * dp;
    ImFont* body = font_of(context.assets, FontRole::body);
    const float size = ImGui::GetFontSize();
    for (const SettingRow& row : vars.settings) {
        // Taken before the Selectable, which moves the cursor on; the texts below are placed from
        // this corner.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::PushID(row.index);
        // Text after ## is not shown, so this is a bare row that takes the press and the focus,
        // told from its neighbours by the pushed index. The words are painted over it afterwards.
        const bool pressed = ImGui::Selectable("##setting", false, 0, ImVec2(width, height));
        ImGui::PopID();
        // This and the two focus calls after it speak of the last item, so no other widget may
        // come between them and the Selectable.
        take_focus_if_first(context);
        const bool focused = ImGui::IsItemFocused();
        name_focus("setting:" + row.name);
        // One chain, so a row takes at most one step in a frame; a press steps forward just as
        // right does.
        if (pressed)
            model.setting(row.index, 1);
        else if (focused && !vars.leaving && pressed_left())
            model.setting(row.index, -1);
        else if (focused && !vars.leaving && pressed_right())
            model.setting(row.index, 1);

        list.AddText(body, size, at + ImVec2(12 * dp, 3 * dp), t.text, row.name.c_str());
        list.AddText(body, size * 0.85f, at + ImVec2(12 * dp, 3 * dp + size), t.dim,
                     row.note.c_str());
        const float value_width = ImGui::CalcTextSize(row.value.c_str()).x;
        const float nudge = bump_of(row, context.frame.time, context.animating) * dp;
        // Aligned by its right end: in a row 1168 wide at dp 1, a value 100 wide starts at 1168 -
        // 100 - 40 = 1028, plus the nudge. The arrows are placed from this point and so move with
        // it.
        const ImVec2 value_at(at.x + width - value_width - 40 * dp + nudge, at.y + 10 * dp);
        list.AddText(body, size, value_at, row.changed ? t.accent : t.text, row.value.c_str());
        if (focused) {
            list.AddText(body, size, value_at - ImVec2(22 * dp, 0), t.dim, "<");
            list.AddText(body, size, value_at + ImVec2(value_width + 10 * dp, 0), t.dim, ">");
        }
    }

    if (vars.tab == static_cast<int>(SettingTab::picture) && !vars.tex_note.empty()) {
        ImGui::Dummy(ImVec2(0, 8 * dp));
        text(context, FontRole::body, t.text, "Converted textures");
        wrapped_text(context, FontRole::small, t.dim, vars.tex_note);
        // The text is both label and condition: when it is empty, the button is not drawn at all.
        if (!vars.tex_action.empty() && button(context, "tex_action", vars.tex_action))
            model.convert_textures();
        if (!vars.tex_switch.empty()) {
            if (!vars.tex_action.empty())
                ImGui::SameLine();
            if (button(context, "tex_switch", vars.tex_switch))
                model.switch_textures();
        }
        if (vars.tex_remove) {
            // Joins the line only if a button was drawn before it; otherwise SameLine would pull
            // this one up beside the note.
            if (!vars.tex_action.empty() || !vars.tex_switch.empty())
                ImGui::SameLine();
            if (button(context, "tex_remove", "Remove them"))
                model.remove_textures();
        }
    }
    if (vars.tab == static_cast<int>(SettingTab::controls)) {
        ImGui::Dummy(ImVec2(0, 8 * dp));
        if (button(context, "shortcut", "Put a shortcut on the desktop"))
            model.create_shortcut();
        text(context, FontRole::small, t.dim, vars.shortcut_note);
    }
    key_hints(context, true);
}

}  // namespace ks::launcher
