#include "platform/virtual_memory.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace ks::platform {
namespace {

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

}  // namespace
}  // namespace ks::platform
