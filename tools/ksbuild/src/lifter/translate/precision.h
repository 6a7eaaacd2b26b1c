// The C text of a floating-point value in the low lane of a vector register.
#pragma once

#include <string>
#include <string_view>

#include "lifter/translate/format_text.h"

namespace ks::lifter {

struct Precision {
    unsigned bits;
    std::string_view type;
    std::string_view view;    // of V128
    std::string_view suffix;  // of the C math functions

    std::string read(unsigned reg, unsigned lane = 0) const {
        return format_text(FMT_COMPILE("c->v[{}].{}[{}]"), reg, view, lane);
    }

    // A scalar result clears the rest of its register, which may be one that `value` reads.
    std::string write(unsigned reg, std::string_view value) const {
        return format_text(FMT_COMPILE("{{ {} t = {}; vzero(&c->v[{}]); {} = t; }}"), type, value,
                           reg, read(reg));
    }
};

constexpr Precision single_precision{32, "float", "f", "f"};
constexpr Precision double_precision{64, "double", "df", ""};

constexpr Precision precision_of(bool is_double) {
    return is_double ? double_precision : single_precision;
}

}  // namespace ks::lifter
