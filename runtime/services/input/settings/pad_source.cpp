/*
 * Turns the words of a setting, such as "dpup", "button3", "axis2-" or "hat0left", into a
 * pad_source and back. pad_parse_source tries one form after another and leaves what fits no other
 * to parse_axis; pad_source_name builds its words from the same tables. A word's position in its
 * table is the index that gets stored, so reordering a table changes what a source means.
 */
#include "services/input/settings/pad_source.h"

#include <SDL3/SDL_gamepad.h>

#include <bit>

#include "services/input/settings/names.h"

namespace ks::input {
namespace {

using Kind = pad_source::Kind;

// All three in SDL's order.
constexpr std::string_view gamepad_buttons[] = {
    "south",        "east",        "west",       "north",        "back",          "guide",
    "start",        "leftstick",   "rightstick", "leftshoulder", "rightshoulder", "dpup",
    "dpdown",       "dpleft",      "dpright",    "misc1",        "rightpaddle1",  "leftpaddle1",
    "rightpaddle2", "leftpaddle2", "touchpad",   "misc2",        "misc3",         "misc4",
    "misc5",        "misc6"};
constexpr std::string_view gamepad_axes[] = {"leftx",  "lefty",       "rightx",
                                             "righty", "lefttrigger", "righttrigger"};
constexpr std::string_view hat_directions[] = {"up", "right", "down", "left"};

std::string name_at(std::span<const std::string_view> names, std::size_t index) {
    return std::string(index < names.size() ? names[index] : "?");
}

std::optional<pad_source> parse_axis(std::string_view text) {
    pad_source source{text.ends_with('+')   ? Kind::positive_half
                      : text.ends_with('-') ? Kind::negative_half
                                            : Kind::whole_axis};
    // The bool counts as 1 or 0, so a character is cut off only where there was a sign.
    text.remove_suffix(source.is_axis_half());
    source.raw = take_prefix(text, "axis");
    const std::optional<std::uint16_t> index =
        source.raw ? parse_integer<std::uint16_t>(text)
                   : std::optional<std::uint16_t>(find_name(gamepad_axes, text));
    if (!index)
        return std::nullopt;
    source.index = *index;
    // A trigger has no negative side, so plain "lefttrigger" means its positive half. The index
    // has to be set by now, since is_trigger() reads it.
    if (source.is_trigger() && source.kind == Kind::whole_axis)
        source.kind = Kind::positive_half;
    return source;
}

std::optional<pad_source> parse_hat(std::string_view text) {
    // With digits alone, as in "hat3", the search gives npos, on which substr would throw. Cut to
    // the size, it leaves an empty word that names no direction.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto hat = parse_integer<std::uint8_t>(text.substr(0, digits));
    const auto direction = find_name(hat_directions, text.substr(digits));
    if (!hat || !direction)
        return std::nullopt;
    // "hat1down" gives 1 * 16 + (1 << 2) = 20. The largest, 255 * 16 + 8 = 4088, still fits the
    // 16-bit index.
    return pad_source(Kind::hat, true, *hat * pad_source::hat_stride + (1 << *direction));
}

std::string_view axis_sign(pad_source source) {
    if (source.kind == Kind::negative_half)
        return "-";
    return source.kind == Kind::positive_half && !source.is_trigger() ? "+" : "";
}

}  // namespace

bool pad_source::is_trigger() const {
    return is_axis() && !raw && index >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER;
}

std::optional<pad_source> pad_parse_source(std::string_view text) {
    // An empty value is a source of kind none, whereas nullopt says that the text was not
    // understood.
    if (is_one_of(text, {"", "none"}))
        return pad_source{};
    if (const auto index = find_name(gamepad_buttons, text))
        return pad_source(Kind::button, false, *index);
    if (take_prefix(text, "button")) {
        const auto index = parse_integer<std::uint16_t>(text);
        return index ? std::optional(pad_source(Kind::button, true, *index)) : std::nullopt;
    }
    return take_prefix(text, "hat") ? parse_hat(text) : parse_axis(text);
}

std::string pad_source_name(pad_source source) {
    const unsigned index = source.index;
    switch (source.kind) {
    case Kind::none: return "none";
    case Kind::button:
        return source.raw ? fmt::format("button{}", index) : name_at(gamepad_buttons, index);
    case Kind::hat:
        // 20 splits into hat 1 and bit 4, whose two trailing zeros lead to "down". Without a
        // direction bit the count is past the table and the name ends in "?".
        return fmt::format(
            "hat{}{}", index / pad_source::hat_stride,
            name_at(hat_directions, std::countr_zero(index % pad_source::hat_stride)));
    default:
        return (source.raw ? fmt::format("axis{}", index) : name_at(gamepad_axes, index))
            .append(axis_sign(source));
    }
}

}  // namespace ks::input
