// The screens' faces by role: found by file name in the launcher's font folders and loaded into
// the interface library's atlas at the layout's scale. A face that is missing gets a stand-in at
// its own size, so that the screens always measure their text with the face that draws it.
#pragma once

#include <imgui.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/jobs/paths.h"
#include "launcher/screens/screens.h"

namespace ks::launcher {

// Where the faces may lie, in order: beside the program, the interface folder and the fetched
// fonts of its repository, then those of every folder above the program, so that a launcher
// started from its build folder finds the faces of the repository it was built in.
std::vector<std::string> font_folders(const LauncherPaths& paths);

struct FaceSet {
    std::map<FontRole, ImFont*> fonts;
    std::vector<std::string> missing;  // the file names of the faces that have stand-ins
};

// The system's faces: the last place to look, and where the stand-in for a missing face lies.
inline constexpr std::string_view system_font_folder = "/usr/share/fonts/truetype/dejavu";

// Clears `atlas` and adds a face for every role. Stand-ins are the system's sans face, and the
// library's own face where even that is missing.
FaceSet load_faces(ImFontAtlas& atlas, const std::vector<std::string>& folders, float scale,
                   std::string_view system_folder = system_font_folder);

}  // namespace ks::launcher
