// The launcher's one reader and one writer of the INI files that it shares with the game and the
// build tool. Both work line by line: the writer changes the lines of one key and leaves every
// other line, comments and line ends included, byte for byte as it was.
//
// A line "[name]" opens a section; "key = value" is an entry unless it begins with "#", ";" or
// "[", and its key ends at the first "=". Sections and keys compare without regard to case, and an
// empty section means any. The [mods] section of mods.ini is read as the build tool and the host
// read it: a mod's name may hold "=" and even " = " itself, so it runs to the last "=" before any
// comment, and names compare as the mods report spells them.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"

namespace ks::launcher {

// The file split at each "\n" (a "\r" before it stays); nothing when it cannot be read.
std::vector<std::string> read_lines(const Path& path);

// The value of the last entry for `key`, or `fallback`.
std::string ini_get(const Path& path, std::string_view section, std::string_view key,
                    std::string_view fallback);

// Replaces every entry for `key` with "key = value"; a new one goes after the last line of its
// section that is not blank, or into a new section at the end. The file is replaced whole through
// a temporary one. A file that exists but cannot be read is left alone and is an error.
Result<> ini_set(const Path& path, std::string_view section, std::string_view key,
                 std::string_view value);

}  // namespace ks::launcher
