// Scanning a command line. Options may stand anywhere, whole arguments only are compared, and the
// first occurrence decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace ks::util {

using Arguments = std::vector<std::string>;

bool has_flag(const Arguments& arguments, std::string_view flag);

// The argument after the first `option`; nothing when that is absent or the last argument.
std::optional<std::string> option_value(const Arguments& arguments, std::string_view option);

// Whether the arguments are nothing but pairs of one of `options` and its value.
bool are_option_pairs(const Arguments& arguments, const Arguments& options);

// The unsigned decimal value of `option`, or `otherwise` when it is absent.
Result<std::uint64_t> number_option(const Arguments& arguments, std::string_view option,
                                    std::uint64_t otherwise);

// The value of "--repo", else the current folder.
Result<Path> repo_arg(const Arguments& arguments);

// The arguments after the command word that are neither options nor the value of "--repo".
Arguments positional_words(const Arguments& arguments);

}  // namespace ks::util
