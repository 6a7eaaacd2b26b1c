// The INI files of the config folder: one reader, and one writer that changes a key in place and
// leaves every other line, comments included, as the user wrote it.
//
// A line is "[section]", "key = value", or a comment that begins with ';' or '#'. Names are
// trimmed and compared without regard to case; of two equal keys the last one counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::ini {

struct Line {
    enum class Kind { blank, comment, section, entry, other };

    Kind kind;
    std::size_t number;        // counted from 1
    std::string_view text;     // the whole line without its line break
    std::string_view section;  // the section it begins or lies in; empty before the first
    std::string_view key;      // of an entry: what stands before the first '='
    std::string_view value;    // of an entry: all that follows it
};

// Every line of `text`, whose byte-order mark is skipped. The views point into `text`.
std::vector<Line> parse(std::string_view text);

// The value that counts for `key` in `section`.
std::optional<std::string_view> find(const std::vector<Line>& lines, std::string_view section,
                                     std::string_view key);

// `text` with that value changed. A new key follows the last entry of its section, and a new
// section goes to the end.
std::string with_value(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value);

}  // namespace ks::ini
