/*
 * Chooses the mods to use, puts them in order of precedence and builds their index. choose_mods
 * sorts the folders that are on into regular mods and at most one mod of button prompts.
 * find_romfs_mods puts the prompt mod first and the regular ones after it in reverse order of
 * name, then cuts the list to its limit. Each mod left is scanned into the index in list order, so
 * a mod's place in the list is also its bit in the index's answers.
 */
#include "services/fs/mods.h"

#include <algorithm>

#include "base/text.h"
#include "core/trace.h"
#include "games/orrin/runtime/file_facts.h"
#include "services/fs/button_prompts.h"
#include "services/fs/directory.h"

namespace ks::fs {
namespace {

using core::buffered_printf;
using core::trace_printf;

constexpr std::size_t most_mod_folders = 64;
constexpr std::size_t most_active_mods = 16;
// ModIndex ignores mods beyond its own limit, which would leave the last ones in the list without
// a bit.
static_assert(most_active_mods <= ModIndex::most_mods);

// A failed listing counts as empty, so a mods folder that can't be read gives no mods and no
// error.
Listing entries_of(const Path& folder) {
    return platform::list_entries(folder).value_or(Listing());
}

std::vector<std::string> visible_subfolders(const Path& folder) {
    Listing entries = entries_of(folder);
    // Precedence and both limits go by this order, so it must not depend on how the system lists a
    // folder.
    sort_by_name(entries);
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.kind == EntryKind::folder && !entry.name.starts_with('.'))
            names.push_back(entry.name);
    }
    return names;
}

// Mods often come wrapped in one more folder, named after the game.
std::optional<Path> romfs_folder_of(const Path& mod) {
    std::vector<std::string> places = visible_subfolders(mod);
    // The empty name stands for the mod's own folder and is tried first: "romfs", then
    // "Wrapper/romfs" for each visible subfolder. Case does not matter to find_below.
    places.insert(places.begin(), "");
    for (const std::string& place : places) {
        const Outcome<Found> found = find_below(mod, join(place, "romfs"));
        if (found && found->kind == EntryKind::folder)
            return found->host_path;
    }
    return std::nullopt;
}

const char* setting_name(PromptStyle style) {
    switch (style) {
    case PromptStyle::playstation: return "playstation";
    case PromptStyle::xbox: return "xbox";
    case PromptStyle::keyboard: return "keyboard";
    default: return "switch";
    }
}

// An empty wanted_style means that no prompt mod was met among those that are on.
struct Choice {
    std::vector<Path> regular;  // by name
    std::optional<Path> prompts;
    std::optional<PromptStyle> wanted_style;  // asked for when the first prompt mod is met
};

Choice choose_mods(const Settings& settings, const Hooks& hooks) {
    const ModSettings mod_settings = read_settings(settings.mods_ini);
    std::vector<std::string> names = visible_subfolders(settings.mods);
    // The limit counts visible folders before they are examined, so those that are off or have no
    // romfs use up places too.
    names.resize(std::min(names.size(), most_mod_folders));

    Choice choice;
    for (const std::string& name : names) {
        const std::optional<Path> romfs = romfs_folder_of(below(settings.mods, name));
        if (!romfs)
            continue;
        if (!mod_settings.is_on(name)) {
            buffered_printf("romfs mods: %s is off (mods.ini)\n", name);
            continue;
        }
        const std::optional<PromptStyle> style = prompt_style_of_mod(name, mod_settings);
        if (!style) {
            choice.regular.push_back(*romfs);
            continue;
        }
        // The hook is asked at most once, and not at all if no mod holds prompts.
        if (!choice.wanted_style)
            choice.wanted_style = hooks.pad_prompt_style();
        // The first mod by name in the wanted style is taken. A second one in that style is
        // reported as not used, like those in other styles.
        if (style == choice.wanted_style && !choice.prompts)
            choice.prompts = romfs;
        else
            buffered_printf(
                "romfs mods: %s holds %s button prompts, not used (button_prompts = %s)\n", name,
                style == PromptStyle::xbox ? "Xbox" : "PlayStation",
                setting_name(*choice.wanted_style));
    }
    return choice;
}

RomfsMod adopt_prompt_mod(const Path& folder, const Settings& settings, const Hooks& hooks) {
    // The player's setting goes before the pad, which is asked only if there is none.
    const bool swap = settings.prompt_swap ? *settings.prompt_swap : hooks.pad_faces_by_label();
    buffered_printf(
        "romfs mods: button prompts for face buttons %s\n",
        swap ? "by printed letter: the pictures of A and B, and of X and Y, change places"
             : "by position");
    if (swap)
        place_action_prompt_by_letter(core::image_base + orrin::action_prompt_places);
    return {.folder = folder, .holds_prompts = true, .swaps_face_buttons = swap};
}

struct FileCounts {
    int files = 0;
    int replacing = 0;
};

// Learns of every file, and counts them.
void scan_and_report(ModIndex& index, const RomfsMod& mod, std::size_t rank,
                     const Settings& settings) {
    int files = 0, replacing = 0;
    // The callback runs inside add_mod for the files there are now. Those that arrive later reach
    // the index without being counted or reported here.
    index.add_mod(mod.folder, [&](const RelativePath& path) {
        // A look that fails counts as a miss, so the file is reported as added.
        const bool replaces{find_below(settings.romfs, path).value_or(Found())};
        ++files;
        replacing += replaces;
        trace_printf("     romfs mod: %s rom:/%s\n", replaces ? "replaces" : "adds    ", path);
    });
    buffered_printf("romfs mods: %s%s: %d files (%d replace the game's, %d added)\n",
                    mod.folder.lexically_relative(settings.mods),
                    mod.holds_prompts ? " (button prompts)" : "", files, replacing,
                    files - replacing);
    trace_printf("     romfs mod %d (first wins): %s, %d files, %d replace the game's\n", rank,
                 mod.folder, files, replacing);
}

}  // namespace

RomfsMods find_romfs_mods(const Settings& settings, const Hooks& hooks) {
    const Choice choice = choose_mods(settings, hooks);
    RomfsMods mods;
    if (choice.prompts)
        mods.list.push_back(adopt_prompt_mod(*choice.prompts, settings, hooks));
    // The first in the list wins, so regular mods A, B and C are listed as C, B, A: the last name
    // has precedence.
    for (auto folder = choice.regular.rbegin(); folder != choice.regular.rend(); ++folder)
        mods.list.push_back({.folder = *folder});
    // The cut takes the end of the list. With a prompt mod and 18 regular ones, the three first
    // names go and the prompt mod stays.
    if (mods.list.size() > most_active_mods) {
        buffered_printf(
            "romfs mods: more than %d mods with a romfs\\, the first ones by name are left out\n",
            most_active_mods);
        mods.list.resize(most_active_mods);
    }

    // The index stays null when no mod is active, so a caller must look at the list first.
    if (mods.list.empty())
        return mods;
    mods.index = std::make_unique<ModIndex>(settings.mods);
    for (std::size_t rank = 0; rank < mods.list.size(); ++rank)
        scan_and_report(*mods.index, mods.list[rank], rank, settings);
    buffered_printf("romfs mods: %d active from %s%s\n", mods.list.size(), settings.mods,
                    choice.wanted_style && !choice.prompts ? " (Switch button prompts)" : "");
    return mods;
}

}  // namespace ks::fs
