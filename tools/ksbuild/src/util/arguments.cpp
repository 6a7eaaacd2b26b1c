#include "util/arguments.h"

#include <algorithm>

#include "base/text.h"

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

bool are_option_pairs(const Arguments& arguments, const Arguments& options) {
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        if (!has_flag(options, arguments[i]))
            return false;
    }
    return arguments.size() % 2 == 0;
}

Result<std::uint64_t> number_option(const Arguments& arguments, std::string_view option,
                                    std::uint64_t otherwise) {
    const std::optional<std::string> value = option_value(arguments, option);
    if (!value)
        return otherwise;
    if (const auto number = parse_integer<std::uint64_t>(*value))
        return *number;
    return fail("{} {}: a number", option, *value);
}

Result<Path> repo_arg(const Arguments& arguments) {
    if (const auto repo = option_value(arguments, "--repo"))
        return path_of(*repo);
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
