/*
 * Turns the shared theme values into the interface library's style and picks a usable font for a
 * role. The theme is one constant object, built on first use, which apply_theme reads each time it
 * rewrites the style.
 */
#include "launcher/screens/theme.h"

namespace ks::launcher {

const Theme& theme() {
    static const Theme instance;
    return instance;
}

void apply_theme(ImGuiStyle& style, float dp) {
    const Theme& t = theme();
    // Start from fresh defaults, because ScaleAllSizes multiplies in place. Called again at dp 1.5
    // without this, a padding of 14 would become 21, then 31, and go on growing.
    style = ImGuiStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    style.FramePadding = ImVec2(14, 8);
    style.ItemSpacing = ImVec2(12, 10);
    style.FrameRounding = t.rounding;
    // Comes after the sizes are set; one assigned later would stay unscaled.
    style.ScaleAllSizes(dp);
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_WindowBg] = ImGui::ColorConvertU32ToFloat4(t.background);
    colours[ImGuiCol_Text] = ImGui::ColorConvertU32ToFloat4(t.text);
    colours[ImGuiCol_TextDisabled] = ImGui::ColorConvertU32ToFloat4(t.dim);
    colours[ImGuiCol_Button] = ImGui::ColorConvertU32ToFloat4(t.panel);
    colours[ImGuiCol_ButtonHovered] = ImVec4(0.10f, 0.22f, 0.42f, 1);
    colours[ImGuiCol_ButtonActive] = ImVec4(0.16f, 0.32f, 0.58f, 1);
    colours[ImGuiCol_FrameBg] = ImGui::ColorConvertU32ToFloat4(t.panel);
    colours[ImGuiCol_Header] = ImVec4(0.08f, 0.16f, 0.32f, 1);
    colours[ImGuiCol_HeaderHovered] = ImVec4(0.10f, 0.22f, 0.42f, 1);
    colours[ImGuiCol_HeaderActive] = ImVec4(0.16f, 0.32f, 0.58f, 1);
    colours[ImGuiCol_PlotHistogram] = ImGui::ColorConvertU32ToFloat4(t.accent);
    colours[ImGuiCol_NavHighlight] = ImGui::ColorConvertU32ToFloat4(t.focus);
}

ImFont* font_of(UiAssets& assets, FontRole role) {
    ImFont* font = assets.font(role);
    // Null comes back only when the role has no font and the atlas is empty too.
    return font                                  ? font
           : ImGui::GetIO().Fonts->Fonts.empty() ? nullptr
                                                 : ImGui::GetIO().Fonts->Fonts[0];
}

}  // namespace ks::launcher
