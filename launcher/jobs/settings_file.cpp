/*
 * Finds and rewrites single entries of INI files in one walk over the lines, during which
 * section_of tracks the current section and value_for decides whether a line is an entry for the
 * key. Reading and writing share both helpers, so they agree on which lines match. Nothing is
 * cached: each call reads the file again.
 */
#include "launcher/jobs/settings_file.h"

#include <optional>

#include "base/mod_settings.h"
#include "base/text.h"

namespace ks::launcher {
namespace {

constexpr std::string_view blanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    // Without this, a blank text would pass npos to substr, which throws.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The lower-case name of a section header, or nothing.
std::optional<std::string> section_of(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.size() < 2 || !text.starts_with('[') || !text.ends_with(']'))
        return std::nullopt;
    std::string name = to_lower(trimmed(text.substr(1, text.size() - 2)));
    // "[ Mods ]" gives "mods", while "[]" and "[ ]" open no section and leave the current one in
    // force.
    return name.empty() ? std::nullopt : std::optional(name);
}

// How a file's entries name their keys.
enum class KeyRule {
    first_equals,  // the key ends at the first "=", as in graphics.ini and controllers.ini
    mod_names,  // mods.ini: its [mods] keys are names read as the build tool and the host read them
};

KeyRule key_rule_of(const Path& path) {
    return path.filename() == "mods.ini" ? KeyRule::mod_names : KeyRule::first_equals;
}

// The value of an entry whose key is `key`, compared whole.
std::optional<std::string_view> value_for(std::string_view line, std::string_view key, KeyRule rule,
                                          const std::string& section) {
    const std::string_view text = trimmed(line);
    // The section test keeps a header that contains "=", such as "[a=b]", from passing as an
    // entry.
    if (text.empty() || text.starts_with('#') || text.starts_with(';') || section_of(text))
        return std::nullopt;
    // A mod's name may begin with "[", as in "[JP] font"; no other key does.
    if (rule == KeyRule::mod_names && section == "mods") {
        // Both names go through settings_key, so two spellings that it maps to the same key match.
        const auto entry = split_mod_entry(text);
        if (!entry || settings_key(entry->name) != settings_key(key))
            return std::nullopt;
        return entry->value;
    }
    // "a = b = c" has the key "a" and the value "b = c". The returned view points into the
    // caller's line and is valid only as long as that line.
    const std::size_t end = text.find('=');
    if (text.starts_with('[') || end == std::string_view::npos ||
        !equal_ignoring_case(trimmed(text.substr(0, end)), trimmed(key)))
        return std::nullopt;
    return trimmed(text.substr(end + 1));
}

bool in_section(std::string_view wanted, const std::string& current) {
    // `current` comes from section_of, already trimmed and in lower case, so only the wanted name
    // needs it.
    return wanted.empty() || to_lower(trimmed(wanted)) == current;
}

}  // namespace

std::vector<std::string> read_lines(const Path& path) {
    std::vector<std::string> lines;
    const Result<std::string> text = read_text(path);
    if (!text)
        return lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        // A last line without "\n" takes all the rest; "a\nb\n" gives two lines, with no empty
        // third.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return lines;
}

std::string ini_get(const Path& path, std::string_view section, std::string_view key,
                    std::string_view fallback) {
    const KeyRule rule = key_rule_of(path);
    std::string result(fallback), current;
    // The walk never stops early, so the last of several entries wins: "x = 1" followed by "x = 2"
    // gives "2". An entry with nothing after "=" gives an empty text, not the fallback.
    for (const std::string& line : read_lines(path)) {
        if (const auto name = section_of(line))
            current = *name;
        else if (const auto value = value_for(line, key, rule, current);
                 value && in_section(section, current))
            result = *value;
    }
    return result;
}

Result<> ini_set(const Path& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    std::error_code error;
    // A failed check counts as present, so that a file whose state is unknown has to prove
    // readable before it is replaced.
    const bool present = std::filesystem::exists(path, error) || error;
    if (present) {
        // read_lines gives no lines both for an empty file and for an unreadable one; without this
        // test the latter would be overwritten with a single entry.
        if (const Result<std::string> readable = read_text(path); !readable)
            return fail("{}: {}", path, readable.error());
    }
    std::vector<std::string> lines = read_lines(path);
    const std::string entry = fmt::format("{} = {}", key, value);

    const KeyRule rule = key_rule_of(path);
    std::optional<std::size_t> insert_at;
    // With no section named, a new entry goes at the very end, under whichever section comes last
    // there.
    if (section.empty())
        insert_at = lines.size();
    std::string current;
    bool replaced = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (const auto name = section_of(lines[index])) {
            current = *name;
            // A new entry goes right below the header if nothing follows it. When a section is
            // opened twice, the later header takes over.
            if (!section.empty() && in_section(section, current))
                insert_at = index + 1;
        } else if (in_section(section, current)) {
            // Every match is replaced, not just the first, because ini_get returns the last one.
            if (value_for(lines[index], key, rule, current)) {
                lines[index] = entry;
                replaced = true;
            } else if (!section.empty() && !trimmed(lines[index]).empty()) {
                // Blank lines do not move the place: for "[ui]", "size = 2", "", "[mods]", a new
                // ui entry goes in at index 2, before the blank line. Comments do move it.
                insert_at = index + 1;
            }
        }
    }
    if (!replaced) {
        if (!insert_at) {
            // The header goes in first, so the new size is the index just below it.
            lines.push_back(fmt::format("[{}]", section));
            insert_at = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insert_at), entry);
    }

    // Each line gets its "\n" back; a last line that had none gains one.
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    // A bare file name has an empty parent, hence ".". The error is not examined here, as the
    // write below returns its own result.
    std::filesystem::create_directories(path.parent_path().empty() ? "." : path.parent_path(),
                                        error);
    return about(path, replace_text(path, text));
}

}  // namespace ks::launcher
