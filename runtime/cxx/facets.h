// The classic locale, which is the only one, and the two facets of it that the game uses.
#pragma once

#include <cstdint>

#include "cxx/rtti.h"
#include "os/guest_string.h"

namespace ks::cxx {

// What every std::locale holds. Nothing reads through it.
inline constexpr std::uint64_t classic_locale_word = 0;

struct Locale {
    const void* implementation = &classic_locale_word;
};

struct FacetId {
    std::uint64_t words[2];
};

// The game's imports of these names. It may write to them.
inline constinit FacetId ctype_id{}, numpunct_id{};

struct Facet {
    VirtualTable table;
    std::int64_t other_owners = 0x7FFFFFFF;  // so many that it is never released
};

struct CtypeFacet : Facet {
    enum Slot { to_upper = 3, to_lower = 5, widen = 7, narrow = 9 };  // each range form follows
    enum Mask : std::uint16_t {
        blank = 0x1,
        control = 0x2,
        punctuation = 0x4,
        upper = 0x100,
        lower = 0x200,
        alpha = 0x400,
        digit = 0x800,
        hex_digit = 0x1000,
        space = 0x2000,
        printable = 0x4000,
    };

    const std::uint16_t* masks;  // by unsigned character
    bool owns_masks = false;
};

struct NumpunctFacet : Facet {
    enum Slot { get_decimal_point = 3, get_thousands_separator, get_grouping, get_true, get_false };

    char decimal_point = '.';
    char thousands_separator = ',';
    os::GuestString grouping{};
};

}  // namespace ks::cxx
