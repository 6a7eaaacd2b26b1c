#include "platform/virtual_memory.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

// A view of a file mapping is mapped, but is no program image.
TEST(VirtualMemory, AFileMappingIsNoImage) {
    const HANDLE section =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, page_size, nullptr);
    ASSERT_NE(section, nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, page_size);
    CloseHandle(section);
    ASSERT_NE(view, nullptr);
    const Region region = region_of(reinterpret_cast<std::uintptr_t>(view)).value();
    EXPECT_FALSE(region.image);
    EXPECT_EQ(region.access, Access::read_write);
    UnmapViewOfFile(view);
}

// Two readable runs side by side: each is readable to its last byte, but no range that joins them.
TEST(VirtualMemory, AReadableRunEndsWhereTheAttributesChange) {
    const Mapping mapping = must(Mapping::reserve(3 * page_size));
    const std::uintptr_t start = mapping.address();
    must(commit(start, 2 * page_size));
    must(protect(start + page_size, page_size, Access::read));
    constexpr struct {
        std::uintptr_t offset;
        std::size_t size;
        bool readable;
    } cases[] = {
        {0, page_size, true},         {page_size - 1, 1, true},          {page_size - 1, 2, false},
        {page_size, page_size, true}, {page_size, page_size + 1, false},  // into reserved pages
        {0, 2 * page_size, false},
    };
    for (const auto& [offset, size, readable] : cases)
        EXPECT_EQ(is_readable_run(start + offset, size), readable) << offset << " " << size;
    EXPECT_TRUE(is_readable(start, 2 * page_size));  // what a copy across both needs
}

}  // namespace
}  // namespace ks::platform
