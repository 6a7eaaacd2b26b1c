// The small services of the platform that an application meets first: result codes, binary files,
// the operation mode, switching programs, and stand-ins for what a PC does not have.
#pragma once

namespace ks::app {

// `is_handheld` is asked once, when the game first wants to know.
void sdk_basic_install(bool (*is_handheld)() = [] { return false; });

void sdk_misc_install();

}  // namespace ks::app
