// The casts between double and the guest's 128-bit long double, by their bits. On Windows the host
// brings these conversions itself.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using Quad = unsigned __int128;

constexpr Quad quad(std::uint64_t high, std::uint64_t low) { return Quad{high} << 64 | low; }

struct Pair {
    Quad quad;
    std::uint64_t nearest_double;
    bool exact;  // the double converts back to the same quad
};

constexpr Pair pairs[] = {
    {quad(0x3FFF000000000000, 0), 0x3FF0000000000000, true},                    // 1
    {quad(0xC000400000000000, 0), 0xC004000000000000, true},                    // -2.5
    {quad(0x8000000000000000, 0), 0x8000000000000000, true},                    // -0
    {quad(0x7FFF000000000000, 0), 0x7FF0000000000000, true},                    // infinity
    {quad(0x7FFF800000000000, 0), 0x7FF8000000000000, true},                    // quiet NaN
    {quad(0x3BCD000000000000, 0), 0x0000000000000001, true},                    // 2^-1074
    {quad(0x3C00000000000000, 0), 0x0008000000000000, true},                    // 2^-1023
    {quad(0x3FFD555555555555, 0x5555555555555555), 0x3FD5555555555555, false},  // 1/3, down
    {quad(0x3FFF000000000000, 0x0800000000000000), 0x3FF0000000000000, false},  // tie, to even
    {quad(0x3FFF000000000000, 0x1800000000000000), 0x3FF0000000000002, false},  // tie, up to even
    {quad(0x43FEFFFFFFFFFFFF, 0xF800000000000000), 0x7FF0000000000000, false},  // rounds past max
    {quad(0x43FF000000000000, 0), 0x7FF0000000000000, false},                   // 2^1024
    {quad(0x3BCC000000000000, 0), 0x0000000000000000, false},                   // 2^-1075: tie
    {quad(0x3BCC800000000000, 0), 0x0000000000000001, false},                   // 1.5 * 2^-1075
    {quad(0x0000000000000000, 1), 0x0000000000000000, false},                   // a quad subnormal
};

TEST(QuadConversions, RoundToNearestEvenAndKeepWhatIsExact) {
    for (const auto& [bits, nearest, exact] : pairs) {
        volatile Quad in = bits;  // not folded at compile time
        const double narrowed = static_cast<double>(std::bit_cast<__float128>(Quad{in}));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(narrowed), nearest)
            << std::hex << static_cast<std::uint64_t>(bits >> 64) << " "
            << static_cast<std::uint64_t>(bits);
        if (exact) {
            volatile double back = narrowed;
            EXPECT_TRUE(std::bit_cast<Quad>(static_cast<__float128>(double{back})) == bits)
                << std::hex << nearest;
        }
    }
    volatile double third = std::bit_cast<double>(std::uint64_t{0x3FD5555555555555});
    EXPECT_TRUE(std::bit_cast<Quad>(static_cast<__float128>(double{third})) ==
                quad(0x3FFD555555555555, 0x5000000000000000));
}

}  // namespace
