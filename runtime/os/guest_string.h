// The game's std::string, as a result that the host builds for it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/guest.h"

namespace ks::os {

// Bit 0 of the first byte tells the two forms apart.
union GuestString {
    struct Inline {
        std::uint8_t twice_length;
        char characters[23];
    } short_form;

    struct Heap {
        std::uint64_t allocation_size_plus_one;
        std::uint64_t length;
        char* characters;
    } long_form;
};
static_assert(sizeof(GuestString) == 24);

// Constructs a string where none was. A long one takes its memory from the game's allocator, so
// this may call the guest; `text` may lie inside `string`.
void guest_string_assign(Ctx& c, GuestString& string, std::string_view text);

}  // namespace ks::os
