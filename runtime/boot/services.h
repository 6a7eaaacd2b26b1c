// The wiring of the host: which services exist, in what order they start, and what they report.
#pragma once

#include "base/files.h"

namespace ks::boot {

// Before the image is loaded: the host's data for the variables that the game imports.
void provide_imported_data();

// After it. A service installed later takes a name from one installed earlier.
void install_services(const Path& main_elf);

void add_exit_reports();

// When the game has returned from nnMain.
void shut_down_services();

}  // namespace ks::boot
