/*
 * Checks how the console's cores and priorities are mapped onto the host's processors and
 * priorities, and how a thread's ideal core and mask are chosen. ConsoleCores picks three
 * processors from a mask of those available; with too few it is off and gives out no processors.
 */
#include "os/scheduling.h"

#include <gmock/gmock.h>

namespace ks::os {
namespace {

using platform::Priority;
using testing::ElementsAre;

TEST(ConsoleCores, TakeEverySecondProcessorFromTheTop) {
    const ConsoleCores cores(0xFFFF);
    EXPECT_THAT(cores.masks(), ElementsAre(1 << 15, 1 << 13, 1 << 11));
    // Cores 1 and 2 have processors 13 and 11: 0x2000 + 0x800 = 0x2800. The fourth core has none
    // of its own and shares processor 15 with core 0.
    EXPECT_EQ(cores.host_processors(0b110), 0x2800u);
    EXPECT_EQ(cores.host_processors(0b1000), 0x8000u);
    EXPECT_EQ(cores.core_of(13), 1);
    EXPECT_EQ(cores.core_of(14), std::nullopt);
    // A shift by 77 must not wrap round and be taken for 13.
    EXPECT_EQ(cores.core_of(64 + 13), std::nullopt);
    // Processors 7, 4, 3 and 0 are available. 3 is skipped because it lies directly below 4, which
    // was taken.
    EXPECT_THAT(ConsoleCores(0b1001'1001).masks(), ElementsAre(0x80, 0x10, 0x01));

    // Only 3 and 1 could be taken, one short of three.
    const ConsoleCores too_few(0b1111);
    EXPECT_FALSE(too_few.is_on());
    EXPECT_EQ(too_few.host_processors(1), 0u);
    EXPECT_EQ(too_few.core_of(3), std::nullopt);
}

TEST(ConsoleCores, SpreadTheHighPrioritiesFurther) {
    const ConsoleCores on(0xFF);
    EXPECT_EQ(on.host_priority(4), Priority::time_critical);
    EXPECT_EQ(ConsoleCores().host_priority(4), Priority::highest);
    EXPECT_EQ(on.host_priority(5), Priority::highest);
    EXPECT_EQ(on.host_priority(16), Priority::normal);
    EXPECT_EQ(on.host_priority(44), Priority::lowest);
}

TEST(Placement, UnderstandsTheSpecialIdealCores) {
    // Each row starts from ideal core 2. keep_core leaves it although the new mask excludes it,
    // default_core ignores the mask given, and any_core keeps 2 if the mask has it, otherwise
    // moving to a core in the mask.
    constexpr struct {
        int core;
        CoreMask mask;
        int ideal_after;
        CoreMask mask_after;
    } cases[] = {
        {Placement::keep_core, 0b001, 2, 0b001}, {Placement::default_core, 0b110, 0, 0b001},
        {Placement::any_core, 0b110, 2, 0b110},  {Placement::any_core, 0b010, 1, 0b010},
        {Placement::any_core, 0, 0, 0},          {1, 0b011, 1, 0b011},
    };
    for (const auto& row : cases) {
        Placement placement{.ideal_core = 2, .core_mask = 0b100};
        placement.set_cores(row.core, row.mask);
        EXPECT_EQ(placement.ideal_core, row.ideal_after) << row.core << ", " << row.mask;
        EXPECT_EQ(placement.core_mask, row.mask_after) << row.core << ", " << row.mask;
    }
}

}  // namespace
}  // namespace ks::os
