// The address by which the system's file browser opens a folder.
#pragma once

#include <string>
#include <string_view>

namespace ks::launcher {

// "file://" and the folder, each byte outside the unreserved characters and "/" percent-encoded,
// so that blanks, "#", "?" and "%" in a folder's name reach the browser as they are.
std::string file_address(std::string_view folder);

}  // namespace ks::launcher
