/*
 * Translates between key numbers and the words of the settings file, and turns held keys into
 * slots and slots into buttons and stick positions. Reading a name and writing a label go through
 * the same two tables, with a hexadecimal number as the last resort, so a written label can be
 * read back. The functions keep no state.
 */
#include "services/input/settings/keys.h"

#include "services/input/settings/names.h"

namespace ks::input {
namespace {

struct NamedKey {
    Key code;
    std::string_view label;    // how it is written; by its number if this is empty
    std::string_view aliases;  // what else is understood
};

// An entry with an empty label is understood by its aliases but written as a number: CAPS is read
// as 20 and written as 0x14, which pad_key_name reads as 20 again.
constexpr NamedKey named_keys[] = {
    {key::mouse1, "MOUSE1", "LMB"},
    {key::mouse2, "MOUSE2", "RMB"},
    {key::mouse3, "MOUSE3", "MMB"},
    {key::mouse4, "MOUSE4", ""},
    {key::mouse5, "MOUSE5", ""},
    {key::backspace, "BACKSPACE", ""},
    {key::tab, "TAB", ""},
    {key::enter, "ENTER", "RETURN"},
    {16, "SHIFT", ""},
    {17, "CTRL", "CONTROL"},
    {18, "ALT", ""},
    {20, "", "CAPS CAPSLOCK"},
    {key::escape, "ESC", "ESCAPE"},
    {key::space, "SPACE", ""},
    {key::page_up, "", "PGUP PAGEUP"},
    {key::page_down, "", "PGDN PAGEDOWN"},
    {key::end, "", "END"},
    {key::home, "", "HOME"},
    {key::left, "LEFT", ""},
    {key::up, "UP", ""},
    {key::right, "RIGHT", ""},
    {key::down, "DOWN", ""},
    {key::insert, "", "INS INSERT"},
    {key::del, "", "DEL DELETE"},
    {key::left_shift, "LSHIFT", "L_SHIFT LEFT_SHIFT"},
    {key::right_shift, "RSHIFT", "R_SHIFT RIGHT_SHIFT"},
    {key::left_ctrl, "LCTRL", "L_CTRL LEFT_CTRL LCONTROL"},
    {key::right_ctrl, "RCTRL", "R_CTRL RIGHT_CTRL RCONTROL"},
    {key::left_alt, "LALT", "L_ALT LEFT_ALT"},
    {key::right_alt, "RALT", "R_ALT RIGHT_ALT"},
    {key::semicolon, "", ";"},
    {187, "", "="},
    {188, "", "COMMA"},
    {189, "", "-"},
    {190, "", "."},
    {191, "", "/"},
    {key::grave, "", "`"},
    {key::left_bracket, "", "["},
    {220, "", "\\"},
    {221, "", "]"},
    {key::apostrophe, "", "'"},
};

// Keys that are named by a prefix and a number.
struct KeyRow {
    std::string_view prefix;
    int first_number;
    Key first, last;
};
constexpr KeyRow key_rows[] = {{"NUM", 0, key::num0, key::num9}, {"F", 1, key::f1, key::f12}};

bool is_letter_or_digit(int code) {
    return (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
}

}  // namespace

Key pad_key_name(std::string_view name) {
    if (name.empty())
        return key::none;
    // Single letters and digits are settled before the rows below, so F is the letter and not the
    // prefix of F1.
    if (const char first = to_upper(name)[0]; name.size() == 1 && is_letter_or_digit(first))
        return first;
    for (const NamedKey& named : named_keys) {
        if (equal_ignoring_case(name, named.label) || find_name(split_words(named.aliases), name))
            return named.code;
    }
    for (const KeyRow& row : key_rows) {
        if (!take_prefix(name, row.prefix))
            continue;
        const std::optional<std::uint8_t> number = parse_integer<std::uint8_t>(name);
        // The sum is an int, so a large number cannot wrap around into the row. F5 gives 112 + 5 -
        // 1 = 116; F0 gives 111 and F13 gives 124, both outside the row and therefore none.
        const int code = number ? row.first + *number - row.first_number : key::none;
        return code >= row.first && code <= row.last ? code : key::none;
    }
    return take_prefix(name, "0x") ? parse_integer<Key>(name, 16).value_or(key::none) : key::none;
}

std::string pad_key_label(Key code) {
    if (is_letter_or_digit(code))
        return std::string(1, code);
    for (const NamedKey& named : named_keys) {
        if (named.code == code && !named.label.empty())
            return std::string(named.label);
    }
    for (const KeyRow& row : key_rows) {
        if (code >= row.first && code <= row.last)
            return fmt::format("{}{}", row.prefix, code - row.first + row.first_number);
    }
    return fmt::format("0x{:02X}", code);
}

std::string binding_text(KeyBinding keys) {
    const auto [first, second] = keys;
    if (first != key::none && second != key::none && first != second)
        return pad_key_label(first) + ", " + pad_key_label(second);
    // None is 0, so the larger of the two is the one that is set. If both are the same key, it is
    // written once.
    const Key only = std::max(first, second);
    return only != key::none ? pad_key_label(only) : "none";
}

SlotSet fixed_slots(const KeySet& keys) {
    SlotSet held;
    // Slots such as STICK_L have no fixed key. Without the first test they would follow bit 0 of
    // the set.
    for (std::size_t slot = 0; slot < slot_count; ++slot)
        held[slot] = key_slots[slot].fixed_key != key::none && keys[key_slots[slot].fixed_key];
    return held;
}

// This relies on the slots beginning with the buttons in their order, so that slot numbers serve
// as button bits.
Buttons slot_buttons(SlotSet held) { return bits(held.to_ullong(), 0, button_count); }

// Takes four slots from first_slot on, which has to be the left one of a stick: 16 or 20. Left and
// right together give 0, up alone gives +full_travel. The walk slot has no effect here.
Stick slot_stick(SlotSet held, std::size_t first_slot) {
    const int left = held[first_slot], up = held[first_slot + 1];
    const int right = held[first_slot + 2], down = held[first_slot + 3];
    return {(right - left) * full_travel, (up - down) * full_travel};
}

}  // namespace ks::input
