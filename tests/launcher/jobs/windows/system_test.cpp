#include "launcher/jobs/system.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

// The C++ library asks the system in its own way.
TEST(ThisComputerOnWindows, AgreesWithTheCxxLibrary) {
    EXPECT_EQ(processor_count(), std::thread::hardware_concurrency());

    const test::Scratch scratch;
    const auto free = free_bytes(scratch.path());
    ASSERT_TRUE(free);
    // Others write meanwhile: the same within 64 MiB.
    EXPECT_NEAR(static_cast<double>(*free),
                static_cast<double>(std::filesystem::space(scratch.path()).available),
                64.0 * (1 << 20));
    EXPECT_FALSE(free_bytes(scratch / "no/such/folder"));
}

}  // namespace
}  // namespace ks::launcher
