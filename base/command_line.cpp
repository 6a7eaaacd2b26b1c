#include "base/command_line.h"

namespace ks {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            ++backslashes;
        } else {
            if (character == '"')
                quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += character;
    }
    quoted.append(backslashes, '\\');
    return quoted += '"';
}

std::string windows_command_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (&word != &words.front())
            line += ' ';
        line += quote_windows_argument(word);
    }
    return line;
}

}  // namespace ks
