// Finding out which code touches a guest variable, with the processor's data breakpoints. One
// watch can be armed in a run, and stays. Threads that start later inherit it.
#pragma once

#include <cstdint>
#include <span>

#include "core/guest.h"

namespace ks::diagnostics {

// The guest heap has been made.
void watch_set_heap_range(core::GuestAddress start, std::uint64_t size);

// Arms the watch that VANTORS_WATCH or VANTORS_WATCH_ABS asks for, if any.
void watch_configure(core::GuestAddress heap_start);

// Searches the heap and the game's variables for `values`, once in a run, and watches reads and
// writes of the value with that index in the match with that ordinal and in the next three.
void watch_find_pattern(std::span<const float> values, int index, std::size_t ordinal);

// Watches writes of 1, 2, 4 or 8 bytes.
void watch_arm_address(core::GuestAddress address, unsigned size);

}  // namespace ks::diagnostics
