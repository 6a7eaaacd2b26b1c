// Random instruction words in random places, weighted towards the groups with the most forms.
#pragma once

#include <vector>

#include "base/split_mix.h"
#include "lifter/lift_words.h"

namespace ks::lifter {

struct WordMix {
    // Of a hundred words, how many are moved into each group. The others stay as they were drawn.
    unsigned vector = 0, load_store = 0, register_arithmetic = 0;

    // How far from the word its function may start and end.
    std::vector<Address> to_start, to_end;
};

struct PlacedWord {
    std::uint32_t word;
    Address address, start, end;

    LiftedWord lift() const { return lift_words(word, address, start, end); }
};

PlacedWord draw_word(SplitMix64& random, const WordMix& mix);

}  // namespace ks::lifter
