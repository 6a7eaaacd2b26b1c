/*
 * Reserves address space, commits and protects pages of it, and checks what the queries and copies
 * then say of each range. Each test makes its own mapping and works by offsets from its address,
 * so the tests don't depend on each other. Reserved pages lie beside committed ones throughout,
 * which lets a range that is one byte too long show up as a wrong answer.
 */
#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

TEST(VirtualMemory, OnlyCommittedPagesAreReadable) {
    const Mapping mapping = must(Mapping::reserve(4 * page_size));
    const std::uintptr_t start = mapping.address() + page_size;
    must(commit(start, 2 * page_size));
    // Protection works on whole pages, so asking for one byte at offset 1 turns the entire second
    // committed page read-only. The first one stays writable for the store below.
    must(protect(start + page_size + 1, 1, Access::read));
    mapping.data()[page_size] = 1;

    EXPECT_TRUE(is_readable(start, 2 * page_size));
    EXPECT_TRUE(is_readable(start + 2 * page_size - 1, 1));
    EXPECT_FALSE(is_readable(start - 1, 2));
    EXPECT_FALSE(is_readable(start, 2 * page_size + 1));
    // The end of this range wraps round to start - 1, so a plain comparison of end addresses would
    // not catch it.
    EXPECT_FALSE(is_readable(start, ~std::size_t{0}));
    EXPECT_FALSE(is_readable(8, 8));

    EXPECT_EQ(region_of(start - 1).value().access, Access::none);
    EXPECT_EQ(region_of(start + page_size).value().access, Access::read);
    // An address in the middle of a page still yields the whole run, which ends where the access
    // changes and not where the commit ended.
    const Region writable = region_of(start + 5).value();
    EXPECT_EQ(writable.access, Access::read_write);
    EXPECT_EQ(writable.start, start);
    EXPECT_EQ(writable.end, start + page_size);
}

int image_data = 1;  // in the test program's own writable segment

// Copies stop short of unreadable bytes instead of faulting; regions of loaded programs say so,
// even their writable data, while private memory does not.
TEST(VirtualMemory, CopiesOnlyReadableBytesAndKnowsProgramImages) {
    const Mapping mapping = must(Mapping::reserve(2 * page_size));
    must(commit(mapping.address(), page_size));
    mapping.data()[page_size - 1] = 9;
    std::array<std::uint8_t, 2> bytes{};
    EXPECT_TRUE(copy_readable(mapping.address() + page_size - 2, std::span(bytes).first(2)));
    EXPECT_EQ(bytes[1], 9);
    EXPECT_FALSE(copy_readable(mapping.address() + page_size - 1, bytes));
    EXPECT_FALSE(copy_readable(8, bytes));
    EXPECT_EQ(resident_pages(mapping.address(), 2 * page_size), (std::vector<bool>{true, false}));
    EXPECT_FALSE(resident_pages(8 * page_size, page_size));

    EXPECT_TRUE(region_of(reinterpret_cast<std::uintptr_t>(&image_data)).value().image);
    EXPECT_TRUE(region_of(reinterpret_cast<std::uintptr_t>(&must<int>)).value().image);
    EXPECT_FALSE(region_of(mapping.address()).value().image);
}

TEST(VirtualMemory, AFixedAddressIsTakenOnlyWhileFree) {
    Mapping first = must(Mapping::allocate(page_size));
    const std::uintptr_t address = first.address();
    *first.data() = 7;
    EXPECT_FALSE(Mapping::allocate_at(address, page_size));
    EXPECT_EQ(*first.data(), 7);

    // Assigning an empty mapping gives the pages back. Only then can the same address be taken,
    // and the fresh pages read as zero instead of the old 7.
    first = {};
    const Mapping second = must(Mapping::allocate_at(address, page_size));
    EXPECT_EQ(second.address(), address);
    EXPECT_EQ(*second.data(), 0);
}

}  // namespace
}  // namespace ks::platform
