#include "gfx/vulkan/stages/stage_copies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace ks::gfx::vk {
namespace {

// A slot's code and constants move into a copy of their own, the data header and what lies between
// them copied too; the slot copied again keeps its copy until the game sets other code.
TEST(StageCopies, ASlotsCodeMovesIntoACopyOfItsOwn) {
    std::vector<std::uint8_t> memory(256);
    std::iota(memory.begin(), memory.end(), std::uint8_t{0});
    const ProgramStage program_slot;  // the program's own, which the render thread reads
    ProgramStage slot;
    const auto set = [&](std::size_t code, std::size_t constants) {
        slot.code = ByteView(std::span(memory.data() + code, 16));
        slot.constants = ByteView(std::span(memory.data() + constants, 8));
    };
    set(48, 48 + 40);
    StageCopies copies;
    copies.copy(program_slot, slot, true);
    EXPECT_NE(slot.code.data(), memory.data() + 48);
    EXPECT_TRUE(std::equal(slot.code.begin(), slot.code.end(), memory.begin() + 48));
    EXPECT_EQ(slot.constants.data(), slot.code.data() + 40);
    EXPECT_TRUE(std::equal(slot.constants.begin(), slot.constants.end(), memory.begin() + 88));
    EXPECT_EQ(copies.counts().copies, 1u);
    EXPECT_EQ(copies.counts().bytes, 48u + 48u);

    copies.copy(program_slot, slot, true);  // in its copy already
    EXPECT_EQ(copies.counts().copies, 1u);

    set(100, 100);  // compute: from the code, the constants inside it
    copies.copy(program_slot, slot, false);
    EXPECT_EQ(copies.counts().copies, 2u);
    EXPECT_EQ(copies.counts().bytes, 96u + 16u);
    EXPECT_EQ(slot.constants.data(), slot.code.data());
    EXPECT_EQ(slot.code[0], 100);

    ProgramStage empty;
    copies.copy(empty, empty, true);
    std::vector<std::uint8_t> large(StageCopies::largest_copy + 64);
    ProgramStage big;
    big.code = ByteView(std::span(large.data() + 48, large.size() - 48));
    copies.copy(big, big, true);
    EXPECT_EQ(big.code.data(), large.data() + 48);
    EXPECT_EQ(copies.counts().copies, 2u);
}

// The copy goes into the stages the game is setting, never into the slot the render thread may be
// reading; what that slot points into stays until the stages after the new ones are copied.
TEST(StageCopies, TheProgramsSlotIsLeftAloneAndItsCopyOutlivesTheNextSet) {
    std::vector<std::uint8_t> memory(128, 7);
    const auto given = [&](std::uint8_t fill) {
        std::fill(memory.begin(), memory.end(), fill);
        ProgramStage stage;
        stage.code = ByteView(std::span(memory.data() + 48, 32));
        return stage;
    };
    StageCopies copies;
    ProgramStage program_slot;
    ProgramStage first = given(1);
    copies.copy(program_slot, first, true);
    EXPECT_EQ(program_slot.code.data(), nullptr);
    program_slot = first;  // the render thread's replacement of the stages

    ProgramStage second = given(2);
    copies.copy(program_slot, second, true);
    EXPECT_EQ(program_slot.code.data(), first.code.data());
    // Until the new stages replace them, the slot's code is still the first copy's.
    EXPECT_TRUE(std::ranges::all_of(program_slot.code, [](std::uint8_t b) { return b == 1; }));
    program_slot = second;
    ProgramStage third = given(3);
    copies.copy(program_slot, third, true);
    EXPECT_TRUE(std::ranges::all_of(program_slot.code, [](std::uint8_t b) { return b == 2; }));
    EXPECT_TRUE(std::ranges::all_of(third.code, [](std::uint8_t b) { return b == 3; }));
    EXPECT_EQ(copies.counts().copies, 3u);
}

// A slot is looked for over 64 places from its home: when all of them hold other slots, its stage
// is left where the game put it, while a slot whose places begin past them is copied.
TEST(StageCopies, ASlotWhosePlacesAreAllTakenIsNotCopied) {
    constexpr std::size_t places = 128;
    std::vector<ProgramStage> slots(40000);
    const std::size_t crowded = StageCopies::home(&slots[0], places);
    std::vector<const ProgramStage*> sharing;  // the slots whose probes begin at the same place
    const ProgramStage* past = nullptr;        // one whose probes begin after theirs
    for (const ProgramStage& slot : slots) {
        const std::size_t home = StageCopies::home(&slot, places);
        if (home == crowded)
            sharing.push_back(&slot);
        else if (home == (crowded + StageCopies::most_probes) % places && !past)
            past = &slot;
    }
    ASSERT_GE(sharing.size(), StageCopies::most_probes + 1);
    ASSERT_NE(past, nullptr);

    std::vector<std::uint8_t> memory(128, 5);
    const auto given = [&] {
        ProgramStage stage;
        stage.code = ByteView(std::span(memory.data() + 48, 32));
        return stage;
    };
    StageCopies copies(places);
    for (std::size_t i = 0; i < StageCopies::most_probes; ++i) {
        ProgramStage stage = given();
        copies.copy(*sharing[i], stage, true);
        EXPECT_NE(stage.code.data(), memory.data() + 48) << i;
    }
    ProgramStage refused = given();
    copies.copy(*sharing[StageCopies::most_probes], refused, true);
    EXPECT_EQ(refused.code.data(), memory.data() + 48);
    ProgramStage again = given();  // a slot of the table finds its place
    copies.copy(*sharing[StageCopies::most_probes - 1], again, true);
    EXPECT_NE(again.code.data(), memory.data() + 48);
    ProgramStage beyond = given();
    copies.copy(*past, beyond, true);
    EXPECT_NE(beyond.code.data(), memory.data() + 48);
    EXPECT_EQ(copies.counts().copies, StageCopies::most_probes + 2);
}

}  // namespace
}  // namespace ks::gfx::vk
