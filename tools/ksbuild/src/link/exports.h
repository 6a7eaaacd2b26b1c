// The names that the game library exports: its whole contract with the host.
#pragma once

#include <string>

namespace ks::link {

// The list as a Windows module-definition file.
std::string game_def();

// The list as an ELF version script. Every other symbol stays local, so lifted functions call one
// another directly and cannot collide with a name of the host.
std::string game_version_script();

}  // namespace ks::link
