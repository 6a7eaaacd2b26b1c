#include "launcher/screens/faces.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace ks::launcher {
namespace {

struct FaceEntry {
    FontRole role;
    const char* file;  // without its extension: .ttf, .otf or .woff
    float size;        // in pixels at layout scale 1
};

constexpr FaceEntry faces[] = {
    {FontRole::display, "Marcellus-Regular", 64}, {FontRole::heading, "SourceSans3-SemiBold", 30},
    {FontRole::body, "SourceSans3-Regular", 22},  {FontRole::small, "SourceSans3-Regular", 17},
    {FontRole::mono, "DejaVuSansMono", 18},
};

constexpr std::string_view stand_in_face = "DejaVuSans";

// The file of a face in the first folder that has it.
std::string find_face(const std::vector<std::string>& folders, std::string_view name) {
    // Folder order outranks file type: a .woff in an earlier folder wins over a .ttf in a later
    // one.
    for (const std::string& folder : folders)
        for (const char* extension : {".ttf", ".otf", ".woff"}) {
            const std::string path = fmt::format("{}/{}{}", folder, name, extension);
            if (is_file(path_of_utf8(path)))
                return path;
        }
    return {};
}

ImFont* add_face(ImFontAtlas& atlas, const std::string& path, float size) {
    if (path.empty())
        return nullptr;
    ImFontConfig config;
    config.OversampleH = 1;
    return atlas.AddFontFromFileTTF(path.c_str(), size, &config, atlas.GetGlyphRangesDefault());
}

}  // namespace

std::vector<std::string> font_folders(const LauncherPaths& paths) {
    std::vector<std::string> folders;
    const auto add = [&](std::string folder) {
        if (std::ranges::find(folders, folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    std::error_code error;
    // The overload with an error code does not throw; should it fail, the path is empty and the
    // climb below is skipped.
    std::filesystem::path above =
        std::filesystem::absolute(path_of_utf8(paths.exe), error).parent_path();
    add(utf8_path(above) + "/fonts");
    if (!paths.ui.empty())
        add(paths.ui + "/fonts");
    if (!paths.repo.empty())
        add(paths.repo + "/deps/fonts");
    for (; !above.empty(); above = above.parent_path()) {
        add(utf8_path(above / "launcher/ui/fonts"));
        add(utf8_path(above / "deps/fonts"));
        // The parent of the root is the root itself, so without this break the climb would never
        // end.
        if (above == above.root_path())
            break;
    }
    return folders;
}

FaceSet load_faces(ImFontAtlas& atlas, const std::vector<std::string>& folders, float scale,
                   std::string_view system_folder) {
    // Clearing frees the atlas's fonts, so pointers kept from an earlier FaceSet are dead from
    // here on.
    atlas.Clear();
    FaceSet set;
    std::vector<std::string> places = folders;
    if (!system_folder.empty())
        places.emplace_back(system_folder);
    const std::string stand_in = find_face(places, stand_in_face);
    for (const FaceEntry& face : faces) {
        const float size = face.size * scale;
        ImFont* font = add_face(atlas, find_face(places, face.file), size);
        if (font == nullptr) {
            set.missing.emplace_back(face.file);
            font = add_face(atlas, stand_in, size);
        }
        if (font == nullptr) {
            ImFontConfig config;
            config.SizePixels = size;
            font = atlas.AddFontDefault(&config);
        }
        set.fonts[face.role] = font;
    }
    return set;
}

}  // namespace ks::launcher
