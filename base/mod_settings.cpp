/*
 * Turns the text of the settings into two maps, one of switches and one of prompts, and answers
 * lookups by name. Names pass through the same normalization when stored and when looked up, so
 * differences in case, slashes or spacing do not matter. Lines in other sections are ignored, and
 * a later valid entry replaces an earlier one with the same key.
 */
#include "base/mod_settings.h"

#include <algorithm>

#include "base/ini.h"
#include "base/text.h"
#include "base/utf8.h"

namespace ks {
namespace {

constexpr std::string_view on_words[] = {"1", "on", "yes", "true", "enabled"};
constexpr std::string_view off_words[] = {"0", "off", "no", "false", "disabled"};

std::optional<bool> parse_switch(std::string_view value) {
    const std::string word = to_lower(value);
    if (std::ranges::find(on_words, word) != std::end(on_words))
        return true;
    if (std::ranges::find(off_words, word) != std::end(off_words))
        return false;
    // An unknown word is neither on nor off; `parse` then stores nothing for that line.
    return std::nullopt;
}

std::string_view without_comment(std::string_view value) {
    // A mark counts only after a blank or a tab, so "on # note" becomes "on" while "a#b" stays
    // whole. Starting at 1 keeps a value that opens with a mark.
    for (std::size_t at = 1; at < value.size(); ++at) {
        if ((value[at] == ';' || value[at] == '#') &&
            (value[at - 1] == ' ' || value[at - 1] == '\t'))
            return trim(value.substr(0, at));
    }
    return value;
}

// The Unicode White_Space set, which the mods report squeezes out of every name it shows.
bool is_white_space(char32_t c) {
    constexpr std::u32string_view singles =
        U"\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000";
    return singles.contains(c) || (c >= U'\u2000' && c <= U'\u200a');
}

// A name as the report spells it, and so as the launcher writes it back: every run of white space
// one blank, none at the ends.
std::string squeezed(std::string_view text) {
    std::string name;
    bool blank = false;
    while (!text.empty()) {
        const char32_t c = take_code_point(text);
        if (is_white_space(c)) {
            // The blank is only remembered here and written before the next visible character, so
            // none appears at either end.
            blank = !name.empty();
            continue;
        }
        if (blank)
            name += ' ';
        blank = false;
        append_utf8(name, c);
    }
    return name;
}

}  // namespace

std::string settings_key(std::string_view text) {
    std::string key;
    // Each part is squeezed by itself: "Mod\A.pchtxt::Fix  1" becomes "mod/a.pchtxt :: fix 1".
    for (std::size_t at; (at = text.find("::")) != text.npos; text.remove_prefix(at + 2))
        key.append(squeezed(text.substr(0, at))).append(" :: ");
    return to_lower(replace_all(key.append(squeezed(text)), "\\", "/"));
}

std::optional<ModEntryText> split_mod_entry(std::string_view line) {
    line = trim(line);
    const std::size_t first = line.find('=');
    if (first == line.npos)
        return std::nullopt;
    // `rest` must remain a view into `line`, because its end is used below to find where the entry
    // stops. "a = b = off # note" is cut to "a = b = off", which gives the name "a = b" and the
    // value "off".
    const std::string_view rest = without_comment(trim(line.substr(first + 1)));
    const std::string_view entry =
        line.substr(0, rest.empty() ? first + 1 : std::size_t(rest.end() - line.begin()));
    const std::size_t equals = entry.rfind('=');
    return ModEntryText{trim(entry.substr(0, equals)), trim(entry.substr(equals + 1))};
}

ModSettings ModSettings::parse(std::string_view text) {
    ModSettings settings;
    for (const ini::Line& line : ini::parse(text)) {
        if (line.kind != ini::Line::Kind::entry)
            continue;
        if (equal_ignoring_case(line.section, "prompts")) {
            settings.prompts[to_lower(line.key)] = without_comment(line.value);
        } else if (equal_ignoring_case(line.section, "mods")) {
            // Works on the whole line, since the name itself may hold "=".
            const auto entry = split_mod_entry(line.text);
            if (const auto on = parse_switch(entry->value))
                settings.switches[settings_key(entry->name)] = *on;
        }
    }
    return settings;
}

std::optional<bool> ModSettings::setting(std::string_view name) const {
    const auto found = switches.find(settings_key(name));
    return found == switches.end() ? std::nullopt : std::optional(found->second);
}

ModSettings read_settings(const Path& path) {
    return ModSettings::parse(read_text(path).value_or(""));
}

}  // namespace ks
