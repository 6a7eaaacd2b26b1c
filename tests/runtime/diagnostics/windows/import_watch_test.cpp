#include "diagnostics/import_watch.h"

#include <gmock/gmock.h>

#include <cstring>

#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::diagnostics {
namespace {

using testing::HasSubstr;

// The text of the slowest call is read only where its 80 bytes lie in one run of pages of equal
// access: a damaged pointer near the end of one must not be followed into the next, even where
// that one is readable as well.
TEST(ImportWatchOnWindows, ReadsTheTextOnlyWithinItsRegion) {
    platform::Mapping pages = test::must(platform::Mapping::allocate(2 * platform::page_size));
    const std::uintptr_t boundary = pages.address() + platform::page_size;
    test::must(platform::protect(boundary, platform::page_size, platform::Access::read));
    for (const auto& [offset, text] :
         {std::pair{std::size_t{100}, "file.bin"}, {std::size_t{40}, ""}}) {
        const std::uintptr_t address = boundary - offset;
        std::memcpy(reinterpret_cast<char*>(address), "file.bin", 9);
        ImportWatch watch;
        watch.add({1, Milliseconds(3), 0, address, 0xA});
        EXPECT_THAT(watch.add({2, Milliseconds(0), 0, 0, 0xA}),
                    HasSubstr(std::string("argument 2 as text \"") + text + "\""))
            << offset;
    }
}

}  // namespace
}  // namespace ks::diagnostics
