// The registers are written and read by hand here, as the procedure call standard lays them out.
#include "core/handler.h"

#include <gmock/gmock.h>

#include "base/files.h"
#include "core/printf.h"
#include "core/result_code.h"
#include "tests/runtime/support/guest.h"

namespace ks::core {
namespace {

using testing::ElementsAre;

// The structs cover the ways a struct can travel: Pair fills two registers, Triple packs 12 bytes
// into two, Big with its 24 bytes goes by address, and Point puts each float into a vector
// register of its own.
struct Pair {
    std::uint64_t low, high;
};
struct Triple {
    std::int32_t a, b, c;
};
struct Big {
    std::uint64_t words[3];
};
struct Point {
    using FloatMember = float;
    float x, y, z;
};

class Handlers : public testing::Test {
protected:
    Handlers() {
        // Fills the registers with junk, so that a handler which reads too wide or leaves part of
        // a result unset gives a wrong value.
        std::memset(c.x, 0xEE, link_register * sizeof c.x[0]);
        std::memset(c.v, 0xEE, sizeof c.v);
    }

    template <auto function>
    void run() {
        handler<function>.function(&c);
    }

    test::Guest guest;
    Ctx& c = guest.ctx();
};

TEST_F(Handlers, NarrowArgumentsIgnoreTheRestOfTheirRegister) {
    c.x[0] = 0xEEEE'EEEE'FFFF'FFFE;
    c.x[1] = 0xEEEE'EE00;
    c.x[2] = 0xEE07;
    // The low 32 bits of x0 are -2, the low byte of x1 is 0 and that of x2 is 7: -2 * 7 + 0 = -14,
    // widened with its sign.
    run<[](Ctx&, int a, bool b, std::uint8_t d) { return a * d + b; }>();
    EXPECT_EQ(c.x[0], static_cast<std::uint64_t>(-14));

    run<[] { return result_code(121, 8191) == ResultCode{} ? 0U : ~0U; }>();
    EXPECT_EQ(c.x[0], 0xFFFF'FFFF);
}

TEST_F(Handlers, FloatsCountTheirOwnRegistersAndResultsClearTheirs) {
    c.x[0] = 3;
    c.v[0].f[0] = 0.5F;
    c.v[1].df[0] = 4;
    // Floats and integers are numbered apart: a is in v0, n in x0 and b in v1, which gives 0.5 * 3
    // + 4 = 5.5. The rest of v0 must become 0.
    run<[](float a, int n, double b) { return static_cast<float>(a * n + b); }>();
    EXPECT_THAT(c.v[0].f, ElementsAre(5.5F, 0, 0, 0));

    returns<2.0>.function(&c);
    EXPECT_THAT(c.v[0].df, ElementsAre(2, 0));
    EXPECT_EQ(c.x[0], 3);
}

TEST_F(Handlers, StructsTravelInRegistersOrByAddress) {
    Big big{{1, 2, 3}}, result{};
    c.x[0] = 10;
    c.x[1] = 20;
    c.x[2] = guest_address(&big);
    c.x[indirect_result_register] = guest_address(&result);
    run<[](Pair pair, Big copy) { return Big{{pair.low, pair.high, copy.words[2]}}; }>();
    EXPECT_THAT(result.words, ElementsAre(10, 20, 3));

    // The result's address has its own register, so `first` is still x0, which holds 10.
    run<[](IndirectResult<Big> out, long first) { out.object->words[2] = first; }>();
    EXPECT_EQ(result.words[2], 10);

    run<[] { return Triple{1, 2, 3}; }>();
    // a lies in the low half of x0 and b in the high half; c goes alone into x1.
    EXPECT_EQ(c.x[0], 0x2'0000'0001);
    EXPECT_EQ(c.x[1], 3);

    for (const int i : {0, 1, 2})
        c.v[i].f[0] = i + 1;
    run<[](Point p) { return Point{p.z, p.y, p.x}; }>();
    EXPECT_THAT(c.v[0].f, ElementsAre(3, 0, 0, 0));
    EXPECT_EQ(c.v[2].f[0], 1);
}

TEST_F(Handlers, WhatDoesNotFitGoesToTheStackAndTakesTheRestAlong) {
    const std::uint64_t stack[] = {100, 200, 0xEEEE'EEEE'0000'0030, 4};
    c.x[stack_pointer] = guest_address(stack);
    // Seven longs leave only x7, too little for the Pair, so it goes whole to the stack and x7
    // stays unused. `next` takes the low half of the third slot, 0x30, and `rest` goes on with the
    // 4.
    run<[](long, long, long, long, long, long, long, Pair pair, int next, Arguments rest) {
        return pair.low + pair.high + next + rest.next<long>();
    }>();
    EXPECT_EQ(c.x[0], 100 + 200 + 0x30 + 4);
}

TEST_F(Handlers, CallGuestPassesArgumentsAndLeavesTheCallerAsItWas) {
    const GuestAddress callee = test::guest_function<[](Ctx& inner, Big big, Pair, Pair, Pair,
                                                        int last, long spilled, double scale) {
        EXPECT_EQ(guest_current_ctx(), &inner);
        EXPECT_EQ(inner.x[stack_pointer] % 16, 0);
        // The callee spoils registers on purpose; the comparison below shows that call_guest puts
        // the whole context back.
        inner.x[link_register] = inner.x[18] = inner.fn = inner.v[7].d[1] = 1;
        return Big{{big.words[1], static_cast<std::uint64_t>(last * scale), spilled + 0UL}};
    }>();
    const Ctx before = c;
    // Big's address and three Pairs take x0 to x6, the 4 takes x7 and the 9 goes to the stack. The
    // result is 2, 4 * 1.5 = 6 and 9.
    const Big result =
        call_guest<Big>(c, callee, Big{{1, 2, 3}}, Pair{}, Pair{}, Pair{}, 4, 9L, 1.5);
    EXPECT_THAT(result.words, ElementsAre(2, 6, 9));
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
    EXPECT_EQ(guest_current_ctx(), nullptr);
}

TEST(StringPrintf, TakesAnyIntegerAndAnyText) {
    // A null text prints as "(null)". The 514 above it is result_code(2, 1): 1 * 512 + 2.
    const char* const missing = nullptr;
    EXPECT_EQ(string_printf("%llx %x %d %u %-3d|%5.2f %c%%", 0xFFFF'FFFFU, -1, true,
                            result_code(2, 1), std::uint8_t{7}, 1.5F, 'x'),
              "ffffffff ffffffff 1 514 7  | 1.50 x%");
    EXPECT_EQ(string_printf("%s %s %s %.2s %p", std::string("a"), Path("b/c"), missing, "def",
                            guest_pointer<int>(16)),
              "a b/c (null) de 0x10");
}

}  // namespace
}  // namespace ks::core
