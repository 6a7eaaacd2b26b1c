/*
 * Lists the mods folder: each visible subfolder is a mod, whose patch files are parsed at once and
 * marked with the switches from the settings. A patch file that cannot be read or parsed does not
 * stop the listing, since its error stays in its own entry. A folder that cannot be listed or a
 * build ID that cannot be read does stop it. Patches are later applied in the order of this list,
 * so folders and files go through the same sort.
 */
#include "mods/mod_folder.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "image/nso.h"
#include "mods/ips.h"
#include "mods/text_patch.h"

namespace ks::pchtxt {
namespace {

void sort_ignoring_case(std::vector<Path>& paths) {
    std::ranges::sort(paths, {}, [](const Path& path) {
        // The exact name breaks the tie between names that differ only in case, which would
        // otherwise come out in no fixed order.
        return std::pair(to_lower(generic_text_of(path)), generic_text_of(path));
    });
}

// The folders in `folder` that are not hidden.
Result<std::vector<Path>> subfolders(const Path& folder) {
    std::vector<Path> folders;
    for (const std::string& name : KS_TRY(about(folder, list_folder(folder)))) {
        if (!name.starts_with('.') && is_folder(folder / path_of(name)))
            folders.push_back(folder / path_of(name));
    }
    sort_ignoring_case(folders);
    return folders;
}

// Looks in the mod itself and one level down: mod/romfs and mod/x/romfs count, mod/x/y/romfs does
// not.
Result<bool> has_romfs(const Path& mod) {
    const auto holds_romfs = [](const Path& folder) { return is_folder(folder / "romfs"); };
    return holds_romfs(mod) || std::ranges::any_of(KS_TRY(subfolders(mod)), holds_romfs);
}

// Keeps references to the folder and the settings, so the caller's objects must outlive it.
class Lister {
public:
    Lister(const Path& mods_folder, std::optional<std::string> build_id,
           const ModSettings& settings)
        : mods_folder_(mods_folder), build_id_(std::move(build_id)), settings_(settings) {}

    Result<ListedMod> list_mod(const Path& folder) const {
        const std::string name = to_valid_utf8(text_of(folder.filename()));
        ListedMod mod{name, settings_.is_on(name), KS_TRY(has_romfs(folder)), {}};
        for (const Path& path : KS_TRY(walk(folder))) {
            const std::string extension = to_lower(text_of(path.extension()));
            // The slash put in front lets a romfs at the top of the mod match as well:
            // "romfs/a.ips" becomes "/romfs/a.ips", while "myromfs/a.ips" does not match. Patch
            // files inside game data are left alone.
            const bool is_game_data =
                ("/" + generic_text_of(path.lexically_relative(folder))).contains("/romfs/");
            if ((extension == ".pchtxt" || extension == ".ips") && !is_game_data)
                mod.files.push_back(list_file(path, extension == ".ips"));
        }
        return mod;
    }

private:
    ListedFile list_file(const Path& path, bool is_ips) const {
        const std::string name =
            to_valid_utf8(generic_text_of(path.lexically_relative(mods_folder_)));
        ListedFile file{.name = name, .on = settings_.is_on(name), .is_ips = is_ips};
        // Besides returning the patches, both readers set file.skipped through the reference. They
        // do so before parsing, so an entry can carry a reason for skipping and a parse error
        // together.
        file.patches = is_ips ? read_ips(path, file) : read_text_patch(path, file);
        return file;
    }

    // An IPS file is one patch, and is named after the build that it is for.
    Result<std::vector<ListedPatch>> read_ips(const Path& path, ListedFile& file) const {
        const std::string stem = text_of(path.stem());
        if (stem.find_first_not_of("0123456789abcdefABCDEF") != stem.npos)
            file.skipped = "its name is not a build ID";
        else
            file.skipped = why_not_for_us(stem);
        Patch patch{.records =
                        KS_TRY(parse_ips(file.name, KS_TRY(about(file.name, read_file(path)))))};
        // The patch is on by itself, which leaves the switches of the file and the mod to decide.
        return std::vector{ListedPatch{std::move(patch), file.name, true}};
    }

    Result<std::vector<ListedPatch>> read_text_patch(const Path& path, ListedFile& file) const {
        const std::string text = KS_TRY(about(file.name, read_text(path)));
        // The build ID is taken from the raw text, so a file for another build gets its reason
        // even if parsing then fails.
        if (const auto build_id = stated_build_id(text))
            file.skipped = why_not_for_us(*build_id);
        PatchFile parsed = KS_TRY(parse_pchtxt(file.name, text));

        std::vector<std::string> titles;
        for (const Patch& patch : parsed.patches)
            titles.push_back(patch.title);
        std::vector<ListedPatch> patches;
        // There is one key for each title, in the same order, so the number of patches moved so
        // far is the index of the next.
        for (const std::string& key : patch_keys(file.name, titles)) {
            Patch& patch = parsed.patches[patches.size()];
            // A setting for this key outranks the state written in the patch file.
            const bool on = settings_.setting(key).value_or(patch.enabled);
            patches.push_back({std::move(patch), key, on});
        }
        return patches;
    }

    std::string why_not_for_us(std::string_view build_id) const {
        // Without a main there is no build to compare with, and no file is skipped on that ground.
        if (!build_id_ || same_build(build_id, *build_id_))
            return "";
        return fmt::format(
            "for build ID {}, not your main: another version of the game or another module",
            build_id);
    }

    const Path& mods_folder_;
    std::optional<std::string> build_id_;
    const ModSettings& settings_;
};

}  // namespace

Result<std::vector<ListedMod>> list_mods(const Path& mods_folder, const std::optional<Path>& main,
                                         const ModSettings& settings) {
    std::optional<std::string> build_id;
    // This precedes the look at the mods folder, so an unreadable main is an error even when there
    // are no mods.
    if (main)
        build_id = KS_TRY(about(*main, nso::read_build_id(*main)));
    std::vector<ListedMod> mods;
    // The overload with an error code does not throw on a failed lookup; it returns false, and the
    // folder counts as missing.
    if (std::error_code ignored; !std::filesystem::exists(mods_folder, ignored))
        return mods;

    const Lister lister(mods_folder, build_id, settings);
    for (const Path& folder : KS_TRY(subfolders(mods_folder)))
        mods.push_back(KS_TRY(lister.list_mod(folder)));
    return mods;
}

Result<std::vector<Path>> walk(const Path& folder) {
    std::vector<Path> files = KS_TRY(list_files(folder));
    sort_ignoring_case(files);
    for (Path& file : files)
        file = folder / file;
    return files;
}

std::vector<std::string> patch_keys(std::string_view file, const std::vector<std::string>& titles) {
    std::map<std::string, int> uses;
    // The uses are counted in a pass of their own, because the first of two equal titles must
    // already know about the second.
    for (const std::string& title : titles)
        ++uses[settings_key(title)];
    std::vector<std::string> keys;
    for (const std::string& title : titles) {
        // Titles "Speed", "Text", "Speed" end in "#1", "Text" and "#3". Positions count the titled
        // patches too, so adding a patch in front shifts the numbers behind it.
        const bool names_it = !title.empty() && uses[settings_key(title)] == 1;
        keys.push_back(fmt::format("{} :: {}", replace_all(file, "\\", "/"),
                                   names_it ? title : fmt::format("#{}", keys.size() + 1)));
    }
    return keys;
}

bool same_build(std::string_view a, std::string_view b) {
    // "AB1200" and "ab12" are the same build. For an ID of zeros only, npos + 1 wraps to 0 and the
    // significant part is empty.
    const auto significant = [](std::string_view id) {
        return id.substr(0, id.find_last_not_of('0') + 1);
    };
    return equal_ignoring_case(significant(a), significant(b));
}

}  // namespace ks::pchtxt
