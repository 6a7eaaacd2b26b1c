// A button, axis or hat direction of a device, and its name in controllers.ini.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ks::input {

struct pad_source {
    enum class Kind : std::uint8_t { none, button, positive_half, negative_half, hat, whole_axis };

    // A hat's index is its number times this, plus SDL's bit for the direction.
    static constexpr int hat_stride = 16;

    Kind kind = Kind::none;
    bool raw = false;  // numbered as the joystick numbers it, not as SDL's gamepad does
    std::uint16_t index = 0;

    bool is_axis_half() const { return kind == Kind::positive_half || kind == Kind::negative_half; }
    bool is_axis() const { return is_axis_half() || kind == Kind::whole_axis; }
    bool is_trigger() const;
    pad_source whole() const { return {is_axis() ? Kind::whole_axis : kind, raw, index}; }

    bool operator==(const pad_source&) const = default;
};

std::optional<pad_source> pad_parse_source(std::string_view text);
std::string pad_source_name(pad_source source);

}  // namespace ks::input
