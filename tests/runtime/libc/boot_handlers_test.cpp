/*
 * Calls the handlers that boot_libc_install registers by name through a Guest and compares their
 * answers with fixed values or, for the math rows, with the host's libm. The fixture installs the
 * handlers before each test body, and the memory test also counts the blocks still live in the
 * guest's heap.
 */
#include "libc/boot_handlers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/library.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::libc {
namespace {

class BootLibc : public testing::Test {
protected:
    BootLibc() { boot_libc_install(); }

    // Compares each handler with the system's function of the same name.
    template <class Float, class... Args>
    void expect_like_host(std::initializer_list<const char*> names, Float first, Args... rest) {
        const auto libm = test::must(platform::Library::open("libm.so.6"));
        for (const char* name : names)
            EXPECT_EQ(guest.call<Float>(name, first, rest...),
                      libm.symbol<Float(Float, Args...)>(name)(first, rest...))
                << name;
    }

    test::Guest guest;
};

TEST_F(BootLibc, EveryMathRowCallsTheFunctionOfItsName) {
    expect_like_host({"sinf", "cosf", "tanf", "asinf", "acosf", "atanf", "expf", "exp2f", "logf",
                      "log2f", "log10f", "sqrtf", "sinhf", "coshf", "asinhf"},
                     0.3F);
    // acosh is defined from 1 upwards: at 0.3 both sides would give NaN, which equals nothing, and
    // the comparison would fail.
    expect_like_host({"acoshf"}, 1.3F);
    expect_like_host({"atan2f", "powf", "fmodf"}, 2.5F, 0.7F);
    expect_like_host({"sin", "cos", "tan", "exp", "log", "log2", "log10", "sqrt"}, 0.3);
    expect_like_host({"atan2", "pow", "fmod"}, 2.5, 0.7);
    EXPECT_TRUE(std::isnan(guest.call<float>("sqrtf", -1.0F)));
}

TEST_F(BootLibc, StringResultsFillTheWholeRegister) {
    char text[8] = "ab";
    EXPECT_EQ(guest.call<char*>("strcat", text, "ca"), text);
    // After strcat the text is "abca", so the last 'a' is at index 3.
    EXPECT_EQ(guest.call<char*>("strrchr", text, int{'a'}), text + 3);
    EXPECT_EQ(guest.call<char*>("memchr", text, int{'c'}, 2UL), nullptr);
    // Read as 64 bits, a negative int that was only zero-extended would be positive and fail here.
    EXPECT_LT(guest.call<std::int64_t>("strcmp", "a", "b"), 0);
}

TEST_F(BootLibc, WideCharactersAreUnsignedWords) {
    // As a signed word 0xFFFFFFFF would be -1 and sort before 'a'.
    EXPECT_EQ(guest.call<std::int64_t>("wcscmp", U"\xFFFFFFFF", U"a"), 1);
    EXPECT_EQ(guest.call<std::int64_t>("wcscmp", U"a", U"abc"), -1);
    char32_t copy[] = U"xxxx";
    EXPECT_EQ(guest.call<char32_t*>("wcscpy", copy, U"ab"), copy);
    EXPECT_EQ(std::u32string_view(copy, 4), std::u32string_view(U"ab\0x", 4));
}

TEST_F(BootLibc, BlocksComeFromTheGamesHeapWhichFreesThem) {
    for (const std::size_t alignment : {1, 8, 64, 4096}) {
        void* const block = guest.call<void*>("memalign", alignment, std::size_t{0});
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(core::guest_address(block) % std::max<std::size_t>(alignment, 16), 0)
            << alignment;
    }
    EXPECT_NE(guest.call<void*>("_ZnwmRKSt9nothrow_t", std::size_t{0}), nullptr);
    // Four blocks from memalign and one from nothrow new, each asked for with size zero.
    EXPECT_EQ(guest.live_blocks(), 5);
}

}  // namespace
}  // namespace ks::libc
