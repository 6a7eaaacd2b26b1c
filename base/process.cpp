/*
 * Appends whole lists to a command's arguments in order, paths as their text, and returns the
 * command for chaining.
 */
#include "base/process.h"

namespace ks {

Command& Command::add_all(const std::vector<std::string>& words) {
    arguments.insert(arguments.end(), words.begin(), words.end());
    return *this;
}

Command& Command::add_all(const std::vector<Path>& paths) {
    for (const Path& path : paths)
        arguments.push_back(text_of(path));
    return *this;
}

}  // namespace ks
