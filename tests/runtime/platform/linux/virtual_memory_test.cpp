#include "platform/virtual_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

// A file mapped by the program is no program image, though it is a mapped file.
TEST(VirtualMemory, ASharedFileMappingIsNoImage) {
    const test::Scratch scratch;
    const Path file = scratch.path() / "shared";
    must(write_file(file, Bytes(page_size, 1)));
    const int descriptor = open(file.c_str(), O_RDWR);
    ASSERT_GE(descriptor, 0);
    void* shared = mmap(nullptr, page_size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    close(descriptor);
    ASSERT_NE(shared, MAP_FAILED);
    EXPECT_FALSE(region_of(reinterpret_cast<std::uintptr_t>(shared)).value().image);
    munmap(shared, page_size);
}

}  // namespace
}  // namespace ks::platform
