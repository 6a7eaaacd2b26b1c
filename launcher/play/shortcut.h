// The desktop shortcut that starts the game without the launcher's screens: the launcher with
// "--play". On Linux it is Kestrel.desktop, an executable desktop entry; on Windows Kestrel.lnk, a
// shell link.
#pragma once

#include <string>

#include "base/files.h"

namespace ks::launcher {

struct ShortcutResult {
    bool written = false;
    std::string message;  // for the player
};

// `desktop` is the desktop folder, empty when the system names none. An existing shortcut of that
// name is replaced.
ShortcutResult create_desktop_shortcut(const Path& desktop, const Path& launcher);

// `argument` as one argument of a desktop entry's Exec line: quoted where its rules ask for it.
std::string exec_argument(std::string_view argument);

}  // namespace ks::launcher
