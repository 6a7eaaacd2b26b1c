/*
 * Builds a string in the game's own layout, inline when the text fits and otherwise in a buffer
 * from the game's allocator.
 */
#include "os/guest_string.h"

#include <algorithm>

#include "core/exit.h"
#include "core/guest_call.h"

namespace ks::os {
namespace {

constexpr std::size_t inline_capacity = sizeof(GuestString::Inline::characters) - 1;
constexpr std::size_t heap_alignment = 16;

// As the game's library grows a string out of its inline form: to twice that at least.
GuestString::Heap string_grow(Ctx& c, std::string_view text) {
    // 30 characters give max(44, 30) + 1 = 45, rounded up to 48.
    const std::size_t size =
        align_up(std::max(2 * inline_capacity, text.size()) + 1, heap_alignment);
    auto* characters = static_cast<char*>(core::game_aligned_alloc(c, heap_alignment, size));
    if (!characters)
        core::guest_trap("game allocator returned null for a string buffer", size);
    *std::ranges::copy(text, characters).out = '\0';
    // The size is a multiple of 16, so adding one sets bit 0, the mark of this form.
    return {.allocation_size_plus_one = size + 1, .length = text.size(), .characters = characters};
}

}  // namespace

void guest_string_assign(Ctx& c, GuestString& string, std::string_view text) {
    if (text.size() > inline_capacity) {
        string.long_form = string_grow(c, text);
        return;
    }
    // Built aside because text may lie inside string. Doubling keeps bit 0 clear, and the zeroed
    // array supplies the terminator.
    GuestString::Inline built{.twice_length = static_cast<std::uint8_t>(2 * text.size())};
    std::ranges::copy(text, built.characters);
    string.short_form = built;
}

}  // namespace ks::os
