/*
 * Replaces a stage's pointers into game memory with pointers into a host copy of the same bytes,
 * the copies being owned by an open-addressed table keyed by the program slot's address.
 */
#include "gfx/vulkan/stages/stage_copies.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace ks::gfx::vk {

// At least 2 places and a power of two: home shifts by 64 minus the logarithm, and a shift by the
// full 64 bits is undefined.
StageCopies::StageCopies(std::size_t slots)
    : slots_(std::bit_ceil(std::max<std::size_t>(slots, 2))) {}

std::size_t StageCopies::home(const ProgramStage* slot, std::size_t slots) {
    constexpr std::uint64_t spread = 0x9E3779B97F4A7C15;
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(slot));
    return static_cast<std::size_t>((address * spread) >> (64 - std::countr_zero(slots)));
}

StageCopies::Kept* StageCopies::place_of(const ProgramStage& slot) {
    if (places_.empty())
        places_.resize(slots_);
    const std::size_t first = home(&slot, slots_);
    for (std::size_t i = 0; i < most_probes; ++i) {
        // Places are not given back, so the first empty one proves the slot is not further along.
        Kept& place = places_[(first + i) & (slots_ - 1)];
        if (place.slot == &slot || place.slot == nullptr)
            return &place;
    }
    return nullptr;
}

void StageCopies::copy(const ProgramStage& slot, ProgramStage& stage, bool graphics) {
    if (stage.code.empty())
        return;
    const std::uint8_t* code = stage.code.data();
    const std::uint8_t* start = graphics ? code - data_header : code;
    const std::uint8_t* end = code + stage.code.size();
    const std::uint8_t* constants = stage.constants.data();
    // Constants below the start stay where they are. With 1000 bytes of code and constants ending
    // 1200 bytes past its start, a graphics range is 48 + 1200 = 1248 bytes.
    const bool constants_inside = !stage.constants.empty() && constants >= start;
    if (constants_inside)
        end = std::max(end, constants + stage.constants.size());
    const auto size = static_cast<std::size_t>(end - start);
    if (size > largest_copy)
        return;
    Kept* kept = place_of(slot);
    if (!kept)
        return;
    if (kept->slot && start == kept->current.get())
        return;  // the stage points into the slot's copy already
    // Allocated before the place is touched: on failure the stage keeps its pointers and the slot
    // its copies.
    std::unique_ptr<std::uint8_t[]> made(new (std::nothrow) std::uint8_t[size]);
    if (!made)
        return;
    std::memcpy(made.get(), start, size);
    std::uint8_t* moved = made.get() + (code - start);
    stage.code = ByteView(std::span<const std::uint8_t>(moved, stage.code.size()));
    if (constants_inside)
        stage.constants = ByteView(std::span<const std::uint8_t>(made.get() + (constants - start),
                                                                 stage.constants.size()));
    // The slot may point into its current copy until `stage` replaces it; the one before goes.
    kept->slot = &slot;
    kept->previous = std::move(kept->current);
    kept->current = std::move(made);
    ++counts_.copies;
    counts_.bytes += size;
}

}  // namespace ks::gfx::vk
