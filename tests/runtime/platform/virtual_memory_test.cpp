#include "platform/virtual_memory.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

TEST(VirtualMemory, OnlyCommittedPagesAreReadable) {
    const Mapping mapping = must(Mapping::reserve(4 * page_size));
    const std::uintptr_t start = mapping.address() + page_size;
    must(commit(start, 2 * page_size));
    must(protect(start + page_size + 1, 1, Access::read));
    mapping.data()[page_size] = 1;

    EXPECT_TRUE(is_readable(start, 2 * page_size));
    EXPECT_TRUE(is_readable(start + 2 * page_size - 1, 1));
    EXPECT_FALSE(is_readable(start - 1, 2));
    EXPECT_FALSE(is_readable(start, 2 * page_size + 1));
    EXPECT_FALSE(is_readable(start, ~std::size_t{0}));
    EXPECT_FALSE(is_readable(8, 8));

    EXPECT_EQ(region_of(start - 1).value().access, Access::none);
    EXPECT_EQ(region_of(start + page_size).value().access, Access::read);
    const Region writable = region_of(start + 5).value();
    EXPECT_EQ(writable.access, Access::read_write);
    EXPECT_EQ(writable.start, start);
    EXPECT_EQ(writable.end, start + page_size);
}

TEST(VirtualMemory, AFixedAddressIsTakenOnlyWhileFree) {
    Mapping first = must(Mapping::allocate(page_size));
    const std::uintptr_t address = first.address();
    *first.data() = 7;
    EXPECT_FALSE(Mapping::allocate_at(address, page_size));
    EXPECT_EQ(*first.data(), 7);

    first = {};
    const Mapping second = must(Mapping::allocate_at(address, page_size));
    EXPECT_EQ(second.address(), address);
    EXPECT_EQ(*second.data(), 0);
}

}  // namespace
}  // namespace ks::platform
