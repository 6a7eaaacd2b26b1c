// The mods screen: each mod that the build tool finds, switched on or off.
#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {

// Draws from the model's snapshot and reports a flip by the row's position in vars.mods, so the
// rows must be drawn in that order.
void draw_mods(ScreenContext& context) {
    ViewModel& model = context.model;
    const ModelVariables& vars = model.vars();
    const Theme& t = theme();

    text(context, FontRole::heading, t.text, "Mods");
    text(context, FontRole::body, vars.mods_rebuild ? t.accent : t.dim, vars.mods_summary);
    if (!vars.mods_error.empty())
        wrapped_text(context, FontRole::body, t.bad, vars.mods_error);
    ImGui::Dummy(ImVec2(0, 6 * context.dp));

    for (std::size_t i = 0; i < vars.mods.size(); ++i) {
        const ModRow& row = vars.mods[i];
        // The position as ID keeps the widgets of two rows apart even when their labels are equal.
        ImGui::PushID(static_cast<int>(i));
        // The "mod:" prefix keeps a mod named "back" from sharing its focus name with the Back
        // button below.
        if (switch_row(context, "mod:" + row.name, row.name, row.note, row.on, true, row.kind))
            model.toggle_mod(static_cast<int>(i));
        ImGui::PopID();
    }

    ImGui::Dummy(ImVec2(0, 8 * context.dp));
    if (button(context, "open", "Open the mods folder"))
        model.open_mods();
    ImGui::SameLine();
    if (button(context, "back", "Back"))
        model.go_back();
    key_hints(context, false);
}

}  // namespace ks::launcher
