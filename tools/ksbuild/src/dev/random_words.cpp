/*
 * Draws random A64 words and a place for each in the game's text, moving a set share of them into
 * chosen groups by overwriting their group bits. The draws are taken from the generator in a fixed
 * order, so an added or moved draw changes what a given seed yields from there on.
 */
#include "dev/random_words.h"

#include "lifter/image.h"

namespace ks::lifter {
namespace {

// Bits 25 to 28 choose an instruction's group.
constexpr unsigned group_shift = 25;
// The vector bits are or-ed in, so bit 28 stays random and the group becomes 7 or 15.
constexpr std::uint32_t group_mask = 0xF, vector_group_bits = 7;
constexpr std::uint32_t load_store_groups[] = {4, 6, 12, 14};
constexpr std::uint32_t register_arithmetic_groups[] = {5, 13};

constexpr std::uint64_t words_in_text = 1 << 22;

std::uint32_t in_group(std::uint32_t word, std::uint32_t group) {
    return (word & ~(group_mask << group_shift)) | group << group_shift;
}

// The shares add up: with 45 and 25, ranks 0 to 44 are vector, 45 to 69 load and store, and 70 to
// 99 stay as drawn.
std::uint32_t draw_instruction(SplitMix64& random, const WordMix& mix) {
    const std::uint64_t rank = random.below(100);
    const auto word = static_cast<std::uint32_t>(random.draw());
    if (rank < mix.vector)
        return word | vector_group_bits << group_shift;
    if (rank < mix.vector + mix.load_store)
        return in_group(word, random.pick(load_store_groups));
    if (rank < mix.vector + mix.load_store + mix.register_arithmetic)
        return in_group(word, random.pick(register_arithmetic_groups));
    return word;
}

}  // namespace

PlacedWord draw_word(SplitMix64& random, const WordMix& mix) {
    const std::uint32_t word = draw_instruction(random, mix);
    // Multiplying by the instruction's size keeps the address aligned.
    const Address address = game_base + random.below(words_in_text) * a64::instruction_size;
    const Address start = address - random.pick(mix.to_start);
    const Address end = address + random.pick(mix.to_end);
    return {word, address, start, end};
}

}  // namespace ks::lifter
