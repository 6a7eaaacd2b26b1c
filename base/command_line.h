// A Windows program receives its arguments as one line of text, which its C run time splits
// again. These write the line so that the split gives back exactly the arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks {

// An argument that is not empty and holds no space, tab or double quote as it is; any other in
// double quotes, with each run of backslashes before a quote or before the closing quote doubled
// and each quote escaped.
std::string quote_windows_argument(std::string_view argument);

// The words quoted and joined by single spaces, the program first.
std::string windows_command_line(const std::vector<std::string>& words);

}  // namespace ks
