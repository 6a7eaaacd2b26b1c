/*
 * Checks that a code address is described by its module, its function with parameter types and the
 * offset into it, and that an address outside every module is said to be so.
 */
#include "platform/symbols.h"

#include <gmock/gmock.h>

namespace ks::platform {

// Outside the unnamed namespace, which would otherwise appear in the printed name.
[[gnu::noinline]] int described_function(int value) { return value * 3 + 1; }

namespace {

using testing::HasSubstr;

TEST(Symbols, NameTheModuleAndTheFunction) {
    const auto address = reinterpret_cast<std::uintptr_t>(&described_function);
    const std::string text = describe_code_address(address + 2);
    EXPECT_THAT(text, HasSubstr("platform_tests"));
    EXPECT_THAT(text, HasSubstr("[ks::platform::described_function(int)+0x2]"));
    EXPECT_THAT(describe_code_address(16), HasSubstr("(in no module)"));
}

}  // namespace
}  // namespace ks::platform
