// The build screen: the bar and its percentage, the five steps, the tool's last lines and what to
// do next.
#define IMGUI_DEFINE_MATH_OPERATORS  // before the library's headers

#include <fmt/format.h>
#include <imgui.h>

#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {

// Text and buttons move the layout cursor, but what goes straight to the draw list does not. The
// bar and the steps are therefore each followed by a Dummy that reserves their space; without it
// the next item would land on top of them.
void draw_build(ScreenContext& context) {
    ViewModel& model = context.model;
    const ModelVariables& vars = model.vars();
    const Theme& t = theme();
    const float dp = context.dp;

    text(context, FontRole::heading, t.text, vars.converting ? "Textures" : "Build");
    text(context, FontRole::body, t.accent, vars.build_aside);

    // The bar.
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos() + ImVec2(0, 6 * dp);
    // The 90 dp taken off the width leave room for the percentage, which starts 14 dp past the
    // bar's end.
    const ImVec2 extent(context.frame.size.x - 2 * t.margin * dp - 90 * dp, 14 * dp);
    list.AddRectFilled(at, at + extent, t.bar, extent.y * 0.5f);
    // The clamp keeps the filled part within the bar whatever the progress says.
    list.AddRectFilled(at, at + ImVec2(extent.x * std::clamp(vars.progress, 0.0f, 1.0f), extent.y),
                       t.accent, extent.y * 0.5f);
    const std::string percent = fmt::format("{} %", vars.percent);
    list.AddText(at + ImVec2(extent.x + 14 * dp, -3 * dp), t.text, percent.c_str());
    ImGui::Dummy(ImVec2(extent.x, extent.y + 14 * dp));
    wrapped_text(context, FontRole::body, t.text, vars.build_line);

    // The steps.
    ImGui::Dummy(ImVec2(0, 6 * dp));
    for (const StepRow& row : vars.steps) {
        // Any state other than these three, "wait" included, gets the dim colour.
        const ImU32 colour = row.state == "done"   ? t.good
                             : row.state == "run"  ? t.accent
                             : row.state == "fail" ? t.bad
                                                   : t.dim;
        // Read before the row's Dummy moves the cursor, as all four columns are placed from this
        // point.
        const ImVec2 line = ImGui::GetCursorScreenPos();
        list.AddText(line, colour, row.num.c_str());
        list.AddText(line + ImVec2(28 * dp, 0), row.state == "wait" ? t.dim : t.text,
                     row.name.c_str());
        list.AddText(line + ImVec2(300 * dp, 0), t.dim, row.note.c_str());
        list.AddText(line + ImVec2(extent.x - 120 * dp, 0), colour, row.right.c_str());
        ImGui::Dummy(ImVec2(extent.x, ImGui::GetTextLineHeightWithSpacing()));
    }

    if (!vars.build_error.empty()) {
        ImGui::Dummy(ImVec2(0, 4 * dp));
        wrapped_text(context, FontRole::body, t.bad, vars.build_error);
    }

    ImGui::Dummy(ImVec2(0, 8 * dp));
    // Stop and Build take turns in the same place. A progress of 0.4 offers "Go on", while 0 and 1
    // offer "Build".
    if (vars.building) {
        if (button(context, "stop", "Stop"))
            model.stop_build();
    } else if (button(context, "build",
                      vars.progress > 0 && vars.progress < 1 ? "Go on" : "Build")) {
        model.start_build();
    }
    ImGui::SameLine();
    if (button(context, "log", vars.show_log ? "Hide the log" : "Show the log"))
        model.toggle_log();
    ImGui::SameLine();
    if (button(context, "play", "Play", vars.built && !vars.building))
        model.play();
    ImGui::SameLine();
    if (button(context, "back", "Back"))
        model.go_back();

    if (vars.show_log) {
        ImGui::Dummy(ImVec2(0, 6 * dp));
        ImGui::PushFont(font_of(context.assets, FontRole::mono));
        // The "%s" keeps percent signs in a log line from being read as a format.
        for (const std::string& line : vars.log)
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(t.dim), "%s", line.c_str());
        ImGui::PopFont();
    }

    // Placed from the frame's height and not from the cursor, so it stays put however long the log
    // is, just above the hints, which start 44 dp from the bottom.
    list.AddText(ImVec2(t.margin * dp, context.frame.size.y - 72 * dp), t.dim,
                 vars.build_footer.c_str());
    key_hints(context, false);
}

}  // namespace ks::launcher
