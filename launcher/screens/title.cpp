// The title screen: the product's name, the status block, the menu whose rows slide and fade
// around the selected one, and the footer.
#define IMGUI_DEFINE_MATH_OPERATORS  // before the library's headers

#include <vector>

#include "launcher/screens/animation.h"
#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {
namespace {

// Where each row stands now, following the model's placement.
struct MenuMotion {
    std::vector<Follower> y, scale, opacity;
};

MenuMotion& motion() {
    static MenuMotion instance;
    return instance;
}

}  // namespace

void draw_title(ScreenContext& context) {
    ViewModel& model = context.model;
    const ModelVariables& vars = model.vars();
    const Theme& t = theme();
    const float dp = context.dp;

    if (!vars.leaving) {
        if (pressed_up())
            model.step_menu(-1);
        if (pressed_down())
            model.step_menu(1);
        if (pressed_confirm())
            model.activate_menu_item(vars.menu_sel);
        // The wheel turns the menu: up for the row before, down for the one after.
        const float wheel = ImGui::GetIO().MouseWheel;
        if (wheel != 0 && ImGui::IsWindowHovered())
            model.step_menu(wheel > 0 ? -1 : 1);
    }
    // The menu owns the keys here: this screen has no control of the library's to focus.

    ImDrawList& list = *ImGui::GetWindowDrawList();
    // The emblem, and its shimmer falling from the top of the disc over it.
    const ImVec2 emblem_at(context.frame.size.x - 420 * dp, 120 * dp);
    const float emblem_side = 340 * dp;
    const UiTexture emblem = context.assets.texture(vars.vell_src);
    if (emblem.id != 0)
        list.AddImage(emblem.id, emblem_at, emblem_at + ImVec2(emblem_side, emblem_side));
    const UiTexture shimmer = context.assets.texture(vars.shimmer_src);
    if (shimmer.id != 0 && shimmer.width > 0) {
        constexpr float disc_top = 0.3f, shimmer_width = 0.7f;  // of the emblem's side
        const ImVec2 at =
            emblem_at + ImVec2(emblem_side * (1 - shimmer_width) / 2, emblem_side * disc_top);
        const float width = emblem_side * shimmer_width;
        list.AddImage(shimmer.id, at, at + ImVec2(width, width * shimmer.height / shimmer.width));
    }

    text(context, FontRole::display, t.text, vars.app_name);
    text(context, FontRole::small, t.dim, vars.version);
    ImGui::Dummy(ImVec2(0, 18 * dp));
    text(context, FontRole::heading, vars.status_bad ? t.bad : t.accent, vars.status_title);
    ImGui::PushTextWrapPos(context.frame.size.x * 0.55f);
    text(context, FontRole::body, t.text, vars.status_line);
    ImGui::PopTextWrapPos();

    // The menu: the selected row at the middle of its band, the others above and below it.
    MenuMotion& rows = motion();
    rows.y.resize(vars.menu.size());
    rows.scale.resize(vars.menu.size());
    rows.opacity.resize(vars.menu.size());
    const ImVec2 centre(t.margin * dp, context.frame.size.y * 0.62f);
    ImFont* font = font_of(context.assets, FontRole::heading);
    const float size = ImGui::GetFontSize() * 1.6f;
    int clicked = -1;
    for (std::size_t i = 0; i < vars.menu.size(); ++i) {
        const MenuRow& row = vars.menu[i];
        const Placement target = parse_transform(row.transform).value_or(Placement{});
        const float y = rows.y[i].follow(target.y_dp, context.frame.delta);
        const float scale = rows.scale[i].follow(target.scale, context.frame.delta);
        const float opacity = rows.opacity[i].follow(row.opacity, context.frame.delta);
        context.animating = context.animating || y != target.y_dp || scale != target.scale ||
                            opacity != row.opacity;
        if (opacity <= 0.01f)
            continue;
        const int first = list.VtxBuffer.Size;
        const ImVec2 at = centre + ImVec2(0, y * dp);
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, row.label.c_str());
        list.AddText(font, size, at - ImVec2(0, extent.y * 0.5f), row.selected ? t.text : t.dim,
                     row.label.c_str());
        if (!row.tag.empty())
            list.AddText(font, size * 0.5f, at + ImVec2(extent.x + 12 * dp, -extent.y * 0.4f),
                         t.accent, row.tag.c_str());
        const ImVec2 from = at - ImVec2(14 * dp, extent.y * 0.5f + 6 * dp);
        const ImVec2 to = from + ImVec2(extent.x + 28 * dp, extent.y + 12 * dp);
        if (row.selected)
            list.AddRect(from, to, t.focus, t.rounding, 0, t.focus_width);
        transform_vertices(list, first, at, scale, ImVec2(0, 0), opacity);
        // A click lands on the row as it stands now, scaled about its anchor.
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (!vars.leaving && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
            ImGui::IsWindowHovered() && mouse.x >= at.x + (from.x - at.x) * scale &&
            mouse.x <= at.x + (to.x - at.x) * scale && mouse.y >= at.y + (from.y - at.y) * scale &&
            mouse.y <= at.y + (to.y - at.y) * scale)
            clicked = static_cast<int>(i);
    }
    // A click on the chosen row runs it; on another row it only chooses that one.
    if (clicked >= 0)
        model.menu_click(clicked);
    if (!vars.menu.empty())
        focus_is("menu:" + vars.menu[static_cast<std::size_t>(vars.menu_sel)].label);

    const float bottom = context.frame.size.y;
    list.AddText(ImVec2(centre.x + 320 * dp, centre.y - 10 * dp), t.dim, vars.menu_desc.c_str());
    list.AddText(ImVec2(t.margin * dp, bottom - 72 * dp), t.dim, vars.footer_info.c_str());
    key_hints(context, false);
}

}  // namespace ks::launcher
