#include "base/ini.h"

#include "base/text.h"
#include "base/utf8.h"

namespace ks::ini {
namespace {

bool is_comment(std::string_view text) { return text.starts_with(';') || text.starts_with('#'); }

// A comment may follow a section's header.
std::optional<std::string_view> section_name(std::string_view content) {
    if (!content.starts_with('['))
        return std::nullopt;
    if (const std::size_t end = content.find(']');
        end != content.npos && is_comment(trim(content.substr(end + 1))))
        content = content.substr(0, end + 1);
    if (!content.ends_with(']'))
        return std::nullopt;
    return trim(content.substr(1, content.size() - 2));
}

Line classify(std::string_view text, std::size_t number, std::string_view section) {
    Line line{.kind = Line::Kind::other, .number = number, .text = text, .section = section};
    const std::string_view content = trim(text);
    if (content.empty()) {
        line.kind = Line::Kind::blank;
    } else if (is_comment(content)) {
        line.kind = Line::Kind::comment;
    } else if (const std::optional<std::string_view> name = section_name(content)) {
        line.kind = Line::Kind::section;
        line.section = *name;
    } else if (const std::size_t equals = content.find('='); equals != content.npos) {
        line.kind = Line::Kind::entry;
        line.key = trim(content.substr(0, equals));
        line.value = trim(content.substr(equals + 1));
    }
    return line;
}

template <class Accepts>
const Line* last_in_section(const std::vector<Line>& lines, std::string_view section,
                            Accepts accepts) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (equal_ignoring_case(line->section, section) && accepts(*line))
            return &*line;
    }
    return nullptr;
}

const Line* find_entry(const std::vector<Line>& lines, std::string_view section,
                       std::string_view key) {
    return last_in_section(lines, section, [key](const Line& line) {
        return line.kind == Line::Kind::entry && equal_ignoring_case(line.key, key);
    });
}

}  // namespace

std::vector<Line> parse(std::string_view text) {
    std::vector<Line> lines;
    for (const std::string_view line : split_lines(without_byte_order_mark(text)))
        lines.push_back(
            classify(line, lines.size() + 1, lines.empty() ? "" : lines.back().section));
    return lines;
}

std::optional<std::string_view> find(const std::vector<Line>& lines, std::string_view section,
                                     std::string_view key) {
    const Line* entry = find_entry(lines, section, key);
    return entry ? std::optional(entry->value) : std::nullopt;
}

std::string with_value(std::string_view text, std::string_view section, std::string_view key,
                       std::string_view value) {
    const std::vector<Line> lines = parse(text);
    const std::string line_break = text.contains("\r\n") ? "\r\n" : "\n";
    const std::string entry = fmt::format("{} = {}", key, value);
    const auto offset_of = [text](const Line* line) { return line->text.data() - text.data(); };
    std::string result(text);

    if (const Line* old = find_entry(lines, section, key))
        return result.replace(offset_of(old), old->text.size(), entry);

    const Line* previous = last_in_section(lines, section, [](const Line& line) {
        return line.kind == Line::Kind::entry || line.kind == Line::Kind::section;
    });
    if (previous)
        return result.insert(offset_of(previous) + previous->text.size(), line_break + entry);
    if (section.empty())
        return result.insert(text.size() - without_byte_order_mark(text).size(),
                             entry + line_break);

    if (!lines.empty())
        result += text.ends_with('\n') ? line_break : line_break + line_break;
    return fmt::format("{0}[{1}]{2}{3}{2}", result, section, line_break, entry);
}

}  // namespace ks::ini
