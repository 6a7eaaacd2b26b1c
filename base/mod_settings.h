// mods.ini: which mods, patch files and single patches are on. The build tool (code patches) and
// the host (replaced files) both read it here, so that a mod cannot be half on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"

namespace ks {

// The one spelling of a key: lower case, "/" for "\", " :: " between its parts, and each part with
// its white space squeezed as the mods report shows names.
std::string settings_key(std::string_view text);

struct ModSettings {
    static ModSettings parse(std::string_view text);

    // What [mods] says of a mod's folder name, a patch file or a patch, if anything.
    std::optional<bool> setting(std::string_view name) const;

    // A mod or a file is on unless it is switched off.
    bool is_on(std::string_view name) const { return setting(name).value_or(true); }

    std::map<std::string, bool> switches;        // [mods], by settings_key
    std::map<std::string, std::string> prompts;  // [prompts]: the mod for each style of buttons
};

// A line of [mods]: a mod's name, a patch file or a patch, and its switch. A name may hold "=",
// " = " and " #" (as in "a.pchtxt :: #2"), so a comment begins only after the first "=", and the
// switch follows the last "=" before it. Nothing when the line holds no "=".
struct ModEntryText {
    std::string_view name, value;
};
std::optional<ModEntryText> split_mod_entry(std::string_view line);

// A file that cannot be read gives empty settings.
ModSettings read_settings(const Path& path);

}  // namespace ks
