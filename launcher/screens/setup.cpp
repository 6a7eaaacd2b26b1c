// The setup screen: the dump's folder (typed, or chosen in the system's picker), its checks and
// their verdict, how the files are taken, and the start of the build.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "launcher/jobs/system_words.h"
#include "launcher/screens/screen_list.h"
#include "launcher/screens/theme.h"

namespace ks::launcher {
// Each frame shows the model's current values and passes input straight back as events, so the
// screen keeps no state of its own.
void draw_setup(ScreenContext& context) {
    ViewModel& model = context.model;
    const ModelVariables& vars = model.vars();
    const Theme& t = theme();
    const float dp = context.dp;
    // Read once, so that the controls that are disabled during a job agree within the frame.
    const bool job = model.job_runs();

    text(context, FontRole::heading, t.text, "Your dump");
    wrapped_text(context, FontRole::body, t.dim,
                 "The folder of your own copy of Orrin 2, extracted: the one that holds exefs and "
                 "romfs.");
    ImGui::Dummy(ImVec2(0, 8 * dp));

    if (button(context, "browse", "Choose the folder", !job))
        model.browse(0);
    ImGui::SameLine();
    // The field edits a copy, as the snapshot is read-only here; the model gets the new text in
    // each frame in which the field changed it.
    std::string dump = vars.dump;
    ImGui::SetNextItemWidth(context.frame.size.x * 0.5f);
    if (ImGui::InputTextWithHint("##dump", dump_hint, &dump))
        model.set_dump(dump);
    // Must directly follow the field, since it names the last item drawn.
    name_focus("dump");

    ImGui::Dummy(ImVec2(0, 6 * dp));
    // The label changes during a check but the focus name stays "check". An empty folder disables
    // the button.
    if (button(context, "check", vars.checking ? "Checking..." : "Check the dump",
               !job && !vars.dump.empty()))
        model.check_dump();
    for (const CheckRow& row : vars.checks) {
        // States other than "fail" and "done" are drawn dim.
        const ImU32 colour = row.state == "fail" ? t.bad : row.state == "done" ? t.good : t.dim;
        wrapped_text(context, FontRole::body, colour, row.text);
    }

    ImGui::Dummy(ImVec2(0, 6 * dp));
    if (switch_row(context, "move", "Move the files",
                   "Saves space: the dump's files move into the build instead of being copied.",
                   vars.move_dump))
        model.toggle_move();
    // The test comes first, so the switch is not drawn at all unless the dump is marked as
    // modified.
    if (vars.dump_modified && switch_row(context, "modified", "Use a modified dump",
                                         "Build it although it differs from the supported version.",
                                         vars.accept_modified, !job))
        model.toggle_accept_modified();

    ImGui::Dummy(ImVec2(0, 10 * dp));
    if (button(context, "build", "Build", !job))
        model.start_build();
    ImGui::SameLine();
    if (button(context, "back", "Back"))
        model.go_back();

    // Painted at a fixed place outside the layout, so long check lists do not push it down: in a
    // window 800 high at dp 1 it sits at 728.
    ImGui::GetWindowDrawList()->AddText(ImVec2(t.margin * dp, context.frame.size.y - 72 * dp),
                                        t.dim, vars.setup_footer.c_str());
    key_hints(context, false);
}

}  // namespace ks::launcher
