#include "util/arguments.h"

#include <algorithm>

namespace ks::util {

bool has_flag(const Arguments& arguments, std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
}

std::optional<std::string> option_value(const Arguments& arguments, std::string_view option) {
    const auto found = std::ranges::find(arguments, option);
    if (arguments.end() - found < 2)
        return std::nullopt;
    return found[1];
}

Result<Path> repo_arg(const Arguments& arguments) {
    if (const auto repo = option_value(arguments, "--repo"))
        return Path(*repo);
    std::error_code error;
    Path current = std::filesystem::current_path(error);
    if (error)
        return Failure(error.message());
    return current;
}

Arguments positional_words(const Arguments& arguments) {
    Arguments words;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].starts_with("--") && arguments[i - 1] != "--repo")
            words.push_back(arguments[i]);
    }
    return words;
}

}  // namespace ks::util
