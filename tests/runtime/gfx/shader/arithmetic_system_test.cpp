// Every arithmetic instruction, run over all triples of edge values and compared with C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;
using s64 = std::int64_t;

// R1, R2 and R3 as bits, as signed numbers and as floats. R0 starts as a copy of R3.
struct Operands {
    // IS unpacks these members by position, so their number and order have to match its list of
    // ten names. Callers pass just the three words; the other members are computed from them, in
    // declaration order.
    u32 a, b, c;
    s32 sa = a, sb = b, sc = c;
    float x = F(a), y = F(b), z = F(c);
    bool p = sc < 0;  // in P6
};

// All rows of one check run in a single program and share its registers, so a row that changes R1
// to R3, R21 or P6 changes them for the rows after it. An instruction that is skipped by its
// predicate, or that merges into part of R0, leaves bits of R3 there, which is why such
// expectations mention c.
struct Row {
    std::string code;  // leaves the result in R0
    std::function<u32(const Operands&)> expected;
};

// The copying capture fixes the loop counter named test at its value when the row is built, before
// the next increment. The result converts to u32, so IS(-5) expects 0xfffffffb.
#define IS(...)                                                                   \
    [=](const Operands& operands) -> u32 {                                        \
        [[maybe_unused]] const auto [a, b, c, sa, sb, sc, x, y, z, p] = operands; \
        return __VA_ARGS__;                                                       \
    }

// c[3][0] and c[3][4].
constexpr u32 K = 0x8001'7003;
// Half-pair rows expect this same -2.5 in both halves, not the two 16-bit parts of its bits. With
// -|c[3][4]| the value stays -2.5, while |c[3][4]| and -c[3][4] both give 2.5.
constexpr float Q = -2.5f;

// The values also serve as shift counts around the word size and as bit field controls: 0x0810
// means 8 bits from bit 16, and 0x1c08 means 28 bits from bit 8, which runs past the top. Keep the
// length of this and the other lists even, because check needs a number of triples that divides by
// 8.
const Words integers = {0,          1,          5,          31,        32,         33,
                        0x80,       0x0810,     0x1c08,     0xffff,    0x12348765, 0x7fffffff,
                        0x80000000, 0xfffe8001, 0xfffffffb, 0xffffffff};
// Nothing here is below -3, so the LG2 row, which adds 4 first, takes the logarithm of 1 or more.
const Words moderate = {U(0), U(0.125f), U(-0.5f), U(0.75f), U(1), U(-1.5f), U(2.5f), U(-3)};
// Both zeros, ties for rounding (0.5, -1.5, 2.5, 40000.5) and values beyond the integer ranges:
// -70000 is below 16 bits, 3e9 fits unsigned but not signed 32 bits, and 5e9 fits neither.
const Words extreme = {U(0),    U(-0.f),     U(0.5f),      U(1),    U(-1.5f),
                       U(2.5f), U(40000.5f), U(-70000),    U(3e9f), U(-3e9f),
                       U(5e9f), U(INFINITY), U(-INFINITY), U(NAN)};
// The low half comes from the low 16 bits: 0x4100c200 is the pair -3 and 2.5. No half is a NaN, so
// the expected values need no case for unordered input.
const Words half_pairs = {0x00003c00, 0xbc003800, 0x4100c200, 0x34000000,
                          0x3c003c00, 0x44004400, 0xb8003400, 0x3800c000};

bool same_bits(u32 ours, u32 theirs) { return ours == theirs; }

// The equality test comes first because the difference of two equal infinities is NaN and would
// fail the tolerance. The tolerance is absolute up to magnitude 1 and relative above it. It scales
// with the smaller magnitude, so an infinity never passes as close to a finite number.
bool close(u32 ours, u32 theirs) {
    const float a = F(ours), b = F(theirs);
    return a == b || (std::isnan(a) && std::isnan(b)) ||
           std::abs(a - b) <= 1e-5f * std::max(1.f, std::min(std::abs(a), std::abs(b)));
}

// Builds one compute program out of all rows, runs one invocation for each triple of values, and
// compares the stored words with what the rows' C++ gives for the same triple. The cost grows with
// the cube of the list: 16 values make 4096 triples.
void check(const Words& values, bool (*agree)(u32, u32), const std::vector<Row>& rows) {
    Words inputs;
    // The fourth word is padding: it makes a record 16 bytes, the size that the shader's LDG.128
    // loads into R1 to R4 and that its shift by 4 steps over.
    for (const u32 a : values)
        for (const u32 b : values)
            for (const u32 c : values)
                inputs.insert(inputs.end(), {a, b, c, 0});
    const u32 count = inputs.size() / 4;

    // R20 becomes the invocation's index, group * 8 + thread. R21 first points at input record R20
    // and is then reused for the address of result word R20, so the load has to come between the
    // two. P6 is set from R3 to agree with Operands::p.
    std::string source = R"(.stage compute; .group 8
        S2R R20, CTAID.X; S2R R21, TID.X; ISCADD R20, R20, R21, 3
        ISCADD R21, R20, sb0, 4; LDG.128 R1, [R21]; ISCADD R21, R20, sb1, 2; ISETP.LT P6, R3, RZ
    )";
    // R0 is reset before each row so that no row sees the result of the one before. Results lie
    // row by row: with 512 triples, row 2 starts at byte 4 * 2 * 512 = 4096.
    for (u32 row = 0; row < rows.size(); ++row)
        source +=
            fmt::format("MOV R0, R3; {}; STG [R21+{}], R0\n", rows[row].code, 4 * row * count);
    // A group covers 8 triples, so count has to be a multiple of 8. The lists of 16, 14 and 8
    // values give 4096, 2744 and 512 triples, or 512, 343 and 64 groups.
    const Words results = run({.stages{source + "EXIT"},
                               .constants{{3, {K, U(Q)}}},
                               .storage{{0, inputs}, {1, Words(rows.size() * count)}},
                               .groups = count / 8})
                              .storage.at(1);

    for (u32 row = 0; row < rows.size(); ++row) {
        for (u32 k = 0; k < count; ++k) {
            const Operands in{inputs[4 * k], inputs[4 * k + 1], inputs[4 * k + 2]};
            const u32 got = results[row * count + k], wanted = rows[row].expected(in);
            if (!agree(got, wanted)) {
                ADD_FAILURE() << fmt::format("{} of {:#x}, {:#x}, {:#x}: {:#x}, not {:#x}",
                                             rows[row].code, in.a, in.b, in.c, got, wanted);
                // Leaves only the loop over triples: a wrong row reports its first mismatch and
                // the remaining rows are still compared.
                break;
            }
        }
    }
}

// Zero, sign, carry and overflow as bits 0 to 3; the first two predicates as bits 0 and 1.
const std::string flags = "; CSETP.EQU P0; CSETP.SFT P1; CSETP.HS P2; CSETP.OFT P3; P2R R0, RZ, 15";
// Starting from RZ clears the other bits of R0, so a row expects 1 for P0 alone, 2 for P1 alone
// and 3 for both.
const std::string pair = "; P2R R0, RZ, 3";

// Carry and overflow stay clear, which is what the logic and conversion rows with .CC expect.
u32 flags_of(u32 result) { return (result == 0) | (result >> 31) << 1; }

// A subtraction is passed as a, ~b and a carry of 1, so its carry means that there was no borrow:
// 5 - 1 gives 4, the carry bit alone. For 0x7fffffff + 0x7fffffff the result is 10, sign and
// overflow without carry.
u32 flags_of_sum(u32 a, u32 b, u32 carry) {
    const s64 exact = s64{s32(a)} + s32(b) + carry;
    return flags_of(a + b + carry) | (u64{a} + b + carry) >> 32 << 2 | (exact != s32(exact)) << 3;
}

u64 wide(u32 low, u32 high) { return u64{high} << 32 | low; }

// Comparisons write all ones for true, except with .BF, where rows expect 1.0f instead.
u32 all(bool condition) { return condition ? ~0u : 0; }

u32 reversed(u32 value) { return __builtin_bitreverse32(value); }

// Bit by bit; past the top of the word come copies of its sign, or zeros.
u32 field_of(u32 value, u32 control, bool is_signed) {
    // The low byte is the first bit and the next byte the length. With control 0x1c08, 0xfffe8001
    // gives 0x00fffe80 unsigned and 0xfffffe80 signed.
    const u32 start = control & 255, length = control >> 8 & 255;
    u32 result = 0;
    // A zero length has to be handled here: the signed case would otherwise copy some bit of the
    // value into the whole result.
    for (u32 k = 0; k < 32 && length != 0; ++k) {
        // For a signed field the bit index stops at the field's last bit or at bit 31, whichever
        // is lower, and that bit then repeats upwards.
        if (is_signed || (k < length && start + k < 32))
            result |= (value >> std::min({start + k, start + length - 1, 31u}) & 1) << k;
    }
    return result;
}

// Puts the low bits of value into base, with control laid out as in field_of. A zero length
// returns base unchanged and bits past 31 are dropped. Rows also use it for merges: 0x1000
// replaces the low half, 0x1010 the high half.
u32 inserted(u32 value, u32 control, u32 base) {
    for (u32 k = 0, at = control & 255; k < (control >> 8 & 255) && at < 32; ++k, ++at)
        base = (base & ~(1u << at)) | (value >> k & 1) << at;
    return base;
}

// The bounds are doubles because a float can't hold INT32_MAX or UINT32_MAX exactly. NaN is taken
// out first, as it has no integer value to convert to. Going through s64 covers both signed and
// unsigned ranges: -70000 clamped to 16 bits returns 0xffff8000. The cast also drops a fraction,
// which the TRUNC row relies on.
u32 to_integer(double value, double least, double most) {
    return std::isnan(value) ? 0 : s64(std::clamp(value, least, most));
}

float low(u32 pair) { return std::bit_cast<_Float16>(std::uint16_t(pair)); }

float high(u32 pair) { return low(pair >> 16); }

u32 halves(float low, float high = 0) {
    return std::bit_cast<u32>(std::array{_Float16(low), _Float16(high)});
}

// Comparing values lets 0 match -0. Comparing bits is needed too, because the 0xffff that HSET2
// writes for true is a NaN as a half and never equals itself.
bool same_halves(u32 ours, u32 theirs) {
    return ours == theirs || (low(ours) == low(theirs) && high(ours) == high(theirs));
}

float saturated(float value) { return std::clamp(value, 0.f, 1.f); }

// A comparison's number has a bit each for less, equal, greater and unordered.
bool holds(unsigned test, std::partial_ordering order) {
    // Test 6 is binary 110, equal or greater, hence GE. With a NaN all three comparisons are false
    // and bit 3 decides.
    return test >> (order < 0 ? 0 : order == 0 ? 1 : order > 0 ? 2 : 3) & 1;
}

// Rows that chain .CC into .X carry from a low word to a high one, and their expectation is the
// upper half of a 64-bit sum: with a = 0xffffffff and b = 1 the high word gains one. The XMAD
// triples build a whole 32-bit a * b + c from products of 16-bit halves.
TEST(ShaderArithmetic, IntegerSumsAndProducts) {
    check(
        integers, same_bits,
        {
            {"MOV R0, -5", IS(-5)},
            {"MOV R0, 0x89abcdef", IS(0x89abcdef)},
            {"MOV RZ, R1; @!PT MOV R0, R1; @P6 MOV R0, c[3][0]", IS(p ? K : c)},
            {"IADD R0, -R1, R2", IS(b - a)},
            {"IADD R0, R1, -c[3][0]", IS(a - K)},
            {"IADD R0, -R1, 0x12345678", IS(0x12345678 - a)},
            {"IADD.PO R0, R1, R2", IS(a + b + 1)},
            {"IADD.CC R0, R1, R2" + flags, IS(flags_of_sum(a, b, 0))},
            {"IADD.CC R0, R1, -R2" + flags, IS(flags_of_sum(a, ~b, 1))},
            {"IADD.CC RZ, R1, R2; IADD.X R0, R3, 0x1000000",
             IS((wide(a, c) + wide(b, 0x1000000)) >> 32)},
            {"IADD.CC RZ, R1, -R2; IADD.X R0, R3, -R1", IS((wide(a, c) - wide(b, a)) >> 32)},
            {"IADD.CC RZ, -R1, R2; IADD.X.CC R0, -R3, R1", IS((wide(b, a) - wide(a, c)) >> 32)},
            {"IADD3 R0, R1, -c[3][0], R3", IS(a - K + c)},
            {"IADD3.RS R0, R1.H0, R2.H1, -R3.H0",
             IS((((a & 0xffff) + (b >> 16)) >> 16) - (c & 0xffff))},
            {"IADD3.LS R0, -R1.H1, R2, R3", IS(((b - (a >> 16)) << 16) + c)},
            {"IADD3.CC R0, R1, RZ, R3; IADD3.X R0, R2, 7, RZ", IS(b + 7 + (a + c < a))},
            {"ISCADD R0, -R1, R2, 5", IS(b - a * 32)},
            {"ISCADD R0, R1, 0x7654321, 3", IS(a * 8 + 0x7654321)},
            {"ISCADD.CC R0, R1, -R2, 4" + flags, IS(flags_of_sum(a * 16, ~b, 1))},
            {"XMAD R4, R1, R2, R3; XMAD.MRG R5, R1, R2.H1, RZ; XMAD.PSL.CBCC R0, R1.H1, R5.H1, R4",
             IS(a * b + c)},
            {"XMAD R4, R1, c[3][0], R3; XMAD.MRG R5, R1, c[3][0].H1, RZ; XMAD.PSL.CBCC R0, R1.H1, "
             "R5.H1, R4",
             IS(a * K + c)},
            {"XMAD.S16.S16.CHI R0, R1.H1, 0xfffd, R3", IS((sa >> 16) * -3 + (c >> 16))},
            {"XMAD.U16.S16.CLO R0, R1, R2.H1, c[3][0]",
             IS((a & 0xffff) * (sb >> 16) + (K & 0xffff))},
            {"XMAD.CC R4, R1, R2, R3; XMAD.X R0, RZ, RZ, RZ",
             IS((u64{a & 0xffff} * (b & 0xffff) + c) >> 32)},
            {"IMNMX R0, R1, R2, P6", IS(p ? std::min(sa, sb) : std::max(sa, sb))},
            {"IMNMX.U32 R0, R1, R2, !PT", IS(std::max(a, b))},
            {"LEA R0, -R1, R2, 3", IS(b - 8 * a)},
            {"LEA.HI R0, R1, R2, R3, 4", IS(b + (wide(a, c) * 16 >> 32))},
            {"LEA.HI R0, -R1, c[3][0], R3, 0", IS(K + (-wide(a, c) >> 32))},
            {"VMAD.S.U R0, R1.B1, R2.H1, R3", IS(std::int8_t(a >> 8) * (b >> 16) + c)},
            {"VMAD.U.S R0, R1, 0xfffe, R3", IS(c - 2 * a)},
            {"VMNMX.MX.MIN R0, R1, R2, R3", IS(std::min(std::max(a, b), c))},
            {"VMNMX.S.S.SD.MAX R0, R1, R2, R3", IS(std::max(std::min(sa, sb), sc))},
            {"VMNMX.ACC R0, R1, R2, R3", IS(std::min(a, b) + c)},
            {"VMNMX.MRG_8B2 R0, R1, R2, R3", IS(inserted(std::min(a, b), 0x0810, c))},
        });
}

// Shift counts reach past 32 on purpose: without .W they saturate, so SHL by 33 gives 0, and with
// .W they wrap, so it shifts by 1. The last row's mask 0x7f also overwrites P6, which no row of
// this test reads.
TEST(ShaderArithmetic, LogicShiftsAndBitFields) {
    check(integers, same_bits,
          {
              {"LOP.AND R0, ~R1, R2", IS(~a & b)},
              {"LOP.OR R0, R1, ~c[3][0]", IS(a | ~K)},
              {"LOP.XOR R0, ~R1, 0x12345678", IS(~a ^ 0x12345678)},
              {"LOP.PASS_B.CC R0, R1, ~R2" + flags, IS(flags_of(~b))},
              {"LOP.AND.Z P0, RZ, R1, R2; LOP3.NZ P1, RZ, R1, R2, R3, 0x80" + pair,
               IS(!(a & b) | !!(a & b & c) << 1)},
              {"LOP3 R0, R1, R2, R3, 0xca", IS((a & b) | (~a & c))},
              {"LOP3 R0, R1, -9, R3, 0x1e", IS(a ^ (-9 | c))},
              {"LOP3 R0, R1, c[3][0], R3, 0", IS(0)},
              {"SHL R0, R1, R2", IS(b < 32 ? a << b : 0)},
              {"SHL.W R0, R1, R2", IS(a << b % 32)},
              {"SHR R0, R1, R2", IS(sa >> std::min(b, 31u))},
              {"SHR.W R0, R1, R2", IS(sa >> b % 32)},
              {"SHR.U32 R0, R1, R2", IS(b < 32 ? a >> b : 0)},
              {"SHR.U32.W.BREV R0, R1, R2", IS(reversed(a) >> b % 32)},
              {"SHF.L R0, R1, R2, R3", IS(wide(a, c) << std::min(b, 32u) >> 32)},
              {"SHF.L.U64.W R0, R1, R2, R3", IS(wide(a, c) << b % 64 >> 32)},
              {"SHF.R.W R0, R1, R2, R3", IS(wide(a, c) >> b % 32)},
              {"SHF.R.S64 R0, R1, R2, R3", IS(s64(wide(a, c)) >> std::min(b, 63u))},
              {"SHF.R.U64.HI R0, R1, R2, R3", IS(wide(a, c) >> std::min(b, 63u) >> 32)},
              {"SHF.R.S64.HI R0, R1, R2, R3", IS(s64(wide(a, c)) >> std::min(b, 63u) >> 32)},
              {"BFE R0, R1, R2", IS(field_of(a, b, true))},
              {"BFE.U32.BREV R0, R1, R2", IS(field_of(reversed(a), b, false))},
              {"BFI R0, R1, R2, R3", IS(inserted(a, b, c))},
              {"BFI R0, R1, R2, c[3][0]", IS(inserted(a, b, K))},
              {"POPC R0, ~R2", IS(std::popcount(~b))},
              {"FLO.U32 R0, R2", IS(std::bit_width(b) - 1)},
              {"FLO R0, R2", IS(std::bit_width(sb < 0 ? ~b : b) - 1)},
              {"FLO.U32.SH R0, ~R2", IS(~b ? std::countl_one(b) : -1)},
              {"R2P.B1 R1, 0x7f; R2P R2, 0x09; P2R.B2 R0, R3, 0x3f",
               IS(inserted((a >> 8 & ~9) | (b & 9), 0x0610, c))},
          });
}

TEST(ShaderArithmetic, IntegerComparisonsAndPredicates) {
    // The second predicate is the inverted comparison combined with the same input predicate, not
    // the inverse of the first, so the ISETP row expects 0 for both when a != c. The ICMP.GT.U32
    // row always expects R1 because K is above zero only when read as unsigned.
    std::vector<Row> rows = {
        {"ISET.LT.XOR.BF R0, R1, R2, !P6", IS((sa < sb) == p ? U(1) : 0)},
        {"ISETP.EQ P0, R1, R3; ISETP.GT.AND P0, P1, R1, R2, P0" + pair, IS(a != c    ? 0
                                                                           : sa > sb ? 1
                                                                                     : 2)},
        {"ICMP.LT R0, R1, R2, R3", IS(sc < 0 ? a : b)},
        {"ICMP.GT.U32 R0, R1, R2, c[3][0]", IS(a)},
        {"SEL R0, R1, -7, !P6", IS(p ? -7 : a)},
        {"R2P R1, 3; PSETP.OR.XOR P0, P1, P0, !P1, P6" + pair,
         IS(((a & 1 || !(a & 2)) != p) | (!(a & 1 || !(a & 2)) != p) << 1)},
        {"R2P R1, 3; PSET.AND.OR R0, !P0, P1, P6", IS(all((a & 3) == 2 || p))},
        {"IADD.CC RZ, R1, -R2; CSET.LTU.BF R0", IS(sa < sb ? U(1) : 0)},
        {"IADD.CC RZ, R1, -R2; CSET.LTU.CC R0" + flags, IS(flags_of(all(sa < sb)))},
        {"IADD.CC RZ, R1, -R2; CSETP.HI P0, P1" + pair, IS(a > b ? 1 : 2)},
        {"VSETP.GE.S.S P0, P1, R1.H1, R2.B0" + pair, IS((sa >> 16) >= std::int8_t(b) ? 1 : 2)},
        {"VSETP.LT P0, P1, R1.B0, 32" + pair, IS((a & 255) < 32 ? 1 : 2)},
    };
    // Counts along with the names, whose order has to follow the bits read by holds: LT is 1, EQ
    // 2, LE 3, and T is 7 because integers are never unordered.
    unsigned test = 0;
    for (const std::string name : {"F", "LT", "EQ", "LE", "GT", "NE", "GE", "T"}) {
        // Compares 64-bit numbers: the subtraction leaves the borrow of the low words R3 and R1 in
        // the flags, and ISET.X takes it into the comparison of the high words R1 and R2. With a =
        // b = 5 and c = 1 the high words tie and the low ones decide for less.
        const std::string extended = "IADD.CC RZ, R3, -R1; ISET.X." + name;
        rows.push_back({"ISET." + name + " R0, R1, R2", IS(all(holds(test, sa <=> sb)))});
        rows.push_back({"ISET.U32." + name + " R0, R1, R2", IS(all(holds(test, a <=> b)))});
        rows.push_back(
            {extended + " R0, R1, R2", IS(all(holds(test, s64(wide(c, a)) <=> s64(wide(a, b)))))});
        rows.push_back(
            {extended + ".U32 R0, R1, R2", IS(all(holds(test, wide(c, a) <=> wide(a, b))))});
        // The order has to come out right even where the subtraction overflows: 0x80000000 - 1 is
        // positive as a word, yet the first operand is the lesser.
        rows.push_back(
            {"IADD.CC RZ, R1, -R2; CSET." + name + " R0", IS(all(holds(test, sa <=> sb)))});
        ++test;
    }
    check(integers, same_bits, rows);
}

// FFMA32I names no third operand and adds the old R0, which is R3, hence the z in its expectation.
TEST(ShaderArithmetic, FloatsWithModifiers) {
    check(moderate, close,
          {
              {"FADD R0, -|R1|, R2", IS(U(y - std::abs(x)))},
              {"FADD.SAT R0, R1, -|c[3][4]|", IS(U(saturated(x - 2.5f)))},
              {"FADD R0, -R1, -1.25", IS(U(-x - 1.25f))},
              {"FADD R0, |R1|, 0.1", IS(U(std::abs(x) + 0.1f))},
              {"FMUL.D4 R0, R1, -R2", IS(U(x * -y / 4))},
              {"FMUL.M8 R0, R1, c[3][4]", IS(U(x * Q * 8))},
              {"FMUL.SAT R0, R1, 0.3", IS(U(saturated(x * 0.3f)))},
              {"FFMA R0, R1, -R2, R3", IS(U(z - x * y))},
              {"FFMA.SAT R0, R1, R2, -c[3][4]", IS(U(saturated(x * y - Q)))},
              {"FFMA32I R0, -R1, 0.1", IS(U(z - x * 0.1f))},
              {"FMNMX R0, |R1|, -R2, P6",
               IS(U(p ? std::min(std::abs(x), -y) : std::max(std::abs(x), -y)))},
              {"RRO R0, -R1; MUFU.SIN R0, R0", IS(U(std::sin(-x)))},
              {"MUFU.COS R0, R1", IS(U(std::cos(x)))},
              {"MUFU.EX2.SAT R0, -R1", IS(U(saturated(std::exp2(-x))))},
              {"FADD R0, R1, 4; MUFU.LG2 R0, R0", IS(U(std::log2(x + 4)))},
              {"MUFU.RCP R0, R1", IS(U(1 / x))},
              {"MUFU.RSQ R0, |R1|", IS(U(1 / std::sqrt(std::abs(x))))},
              {"MUFU.SQRT R0, |R1|", IS(U(std::sqrt(std::abs(x))))},
              {"F2F.SAT R0, -R1", IS(U(saturated(-x)))},
              {"F2F.F16.F32 R0, R1; SHL R0, R0, 16; F2F.F32.F16 R0, |R0.H1|", IS(U(std::abs(x)))},
              {"HADD2.F32 R0, R1.F32, c[3][4]", IS(U(x + Q))},
              {"HFMA2.F32 R0, R1.F32, -R2.F32, c[3][4]", IS(U(Q - x * y))},
          });
    // With .FMZ a zero factor gives zero even against infinity or NaN, where the plain FMUL row
    // expects NaN. ROUND takes ties to even, as nearbyint does by default: 2.5 becomes 2 and -1.5
    // becomes -2.
    check(extreme, close,
          {
              {"FMUL.FMZ R0, R1, R2", IS(U(x == 0 || y == 0 ? 0 : x * y))},
              {"FMUL R0, R1, R2", IS(U(x * y))},
              {"FFMA.FMZ R0, R1, R2, c[3][4]", IS(U(x == 0 || y == 0 ? Q : x * y + Q))},
              {"HMUL2.F32.FMZ R0, R1.F32, R2.F32", IS(U(x == 0 || y == 0 ? 0 : x * y))},
              {"F2F.ROUND R0, R1", IS(U(std::nearbyint(x)))},
              {"F2F.FLOOR R0, R1", IS(U(std::floor(x)))},
              {"F2F.CEIL R0, R1", IS(U(std::ceil(x)))},
              {"F2F.TRUNC R0, -R1", IS(U(std::trunc(-x)))},
          });
}

TEST(ShaderArithmetic, FloatComparisonsAndConversions) {
    // Unordered counts as true for GTU, so a NaN in R3 selects R1. FADD.CC marks a NaN sum by
    // setting zero and sign together, hence the 3.
    std::vector<Row> rows = {
        {"FSET.GE.OR.BF R0, -R1, |R2|, P6", IS(-x >= std::abs(y) || p ? U(1) : 0)},
        {"FSETP.LT P0, P1, |R1|, -c[3][4]" + pair, IS(std::abs(x) < -Q ? 1 : 2)},
        {"FCMP.GTU R0, R1, 1.5, R3", IS(z <= 0 ? U(1.5f) : a)},
        {"FADD.CC R0, R1, R2" + flags, IS(std::isnan(x + y) ? 3 : (x + y == 0) | (x + y < 0) << 1)},
        {"F2I R0, R1", IS(to_integer(std::nearbyint(x), INT32_MIN, INT32_MAX))},
        {"F2I.U32.CEIL R0, R1", IS(to_integer(std::ceil(x), 0, UINT32_MAX))},
        {"F2I.S16.FLOOR R0, -R1", IS(to_integer(std::floor(-x), INT16_MIN, INT16_MAX))},
        {"F2I.U16.TRUNC R0, |R1|", IS(to_integer(std::abs(x), 0, UINT16_MAX))},
    };
    // Sixteen tests now, as floats can be unordered: NUM is 7, NAN is 8, and the names ending in U
    // are the ordered tests plus 8, so LTU is 9.
    unsigned test = 0;
    for (const std::string_view name :
         split_words("F LT EQ LE GT NE GE NUM NAN LTU EQU LEU GTU NEU GEU T")) {
        rows.push_back({fmt::format("FSET.{} R0, R1, R2", name), IS(all(holds(test, x <=> y)))});
        // Adding RZ only sets the flags, so CSET has to tell less, equal, greater and unordered
        // against zero from them.
        rows.push_back(
            {fmt::format("FADD.CC RZ, R1, RZ; CSET.{} R0", name), IS(all(holds(test, x <=> 0.f)))});
        ++test;
    }
    check(extreme, same_bits, rows);
}

// Absolute values are taken in 64 bits because the magnitude of 0x80000000 doesn't fit in s32.
// Saturation follows the target type: the signed byte 0x80 becomes 0 as U16, and 0xffffffff
// becomes 0x7fffffff as S32.
TEST(ShaderArithmetic, IntegerConversions) {
    check(integers, same_bits,
          {
              {"I2F R0, R1", IS(U(sa))},
              {"I2F R0, |R1|", IS(U(std::abs(s64{sa})))},
              {"I2F.F32.U32 R0, R1", IS(U(a))},
              {"I2F.F32.S16 R0, R1.B2", IS(U(sa >> 16))},
              {"I2F.F16.U8 R0, R1.B1", IS(halves(a >> 8 & 255))},
              {"I2I R0, -|R1|", IS(-std::abs(s64{sa}))},
              {"I2I.U8.U32 R0, R1", IS(a & 255)},
              {"I2I.S32.S8 R0, R1.B3", IS(sa >> 24)},
              {"I2I.U16.S8.SAT R0, R1", IS(std::max<int>(std::int8_t(a), 0))},
              {"I2I.S8.S32.SAT R0, R1", IS(std::clamp(sa, -128, 127))},
              {"I2I.S32.U32.SAT R0, R1", IS(std::min(a, 0x7fffffffu))},
              {"I2I.S32.S16.CC R0, R1" + flags, IS(flags_of(std::int16_t(a)))},
          });
}

// H0_H0 and H1_H1 feed one half to both lanes. The MRG rows keep the other half of R3, which R0
// starts with, and HFMA2_32I adds that old R0. Immediates are pairs too: 0x4000c000 is -2 in the
// low lane and 2 in the high one. With H_AND both lanes must pass for P0, and P1 is the inverse.
TEST(ShaderArithmetic, HalfPairs) {
    check(half_pairs, same_halves,
          {
              {"HADD2 R0, -R1, |R2.H0_H0|",
               IS(halves(std::abs(low(b)) - low(a), std::abs(low(b)) - high(a)))},
              {"HADD2.MRG_H0 R0, |R1.H1_H1|, -c[3][4]",
               IS(inserted(halves(std::abs(high(a)) - Q), 0x1000, c))},
              {"HADD2.SAT R0, R1, 0xb8003400",
               IS(halves(saturated(low(a) + 0.25f), saturated(high(a) - 0.5f)))},
              {"HADD2 R0, -R1, 0x40204020", IS(halves(2.0625f - low(a), 2.0625f - high(a)))},
              {"HMUL2.MRG_H1 R0, R1, -R2", IS(inserted(halves(-high(a) * high(b)), 0x1010, c))},
              {"HMUL2 R0, R1.H0_H0, |c[3][4]|", IS(halves(low(a) * -Q, low(a) * -Q))},
              {"HFMA2 R0, R1, R2, -R3.H1_H1",
               IS(halves(low(a) * low(b) - high(c), high(a) * high(b) - high(c)))},
              {"HFMA2 R0, R1, -c[3][4], R3.H0_H0",
               IS(halves(low(c) - low(a) * Q, low(c) - high(a) * Q))},
              {"HFMA2_32I R0, R1, 0x4000c000",
               IS(halves(low(c) - 2 * low(a), high(c) + 2 * high(a)))},
              {"HSET2.LT R0, R1, R2",
               IS((low(a) < low(b)) * 0xffffu | (high(a) < high(b)) * 0xffff0000u)},
              {"HSET2.GE.BF R0, R1, 0x3c003800, P6",
               IS(halves(p && low(a) >= 0.5f, p && high(a) >= 1))},
              {"HSETP2.EQ P0, P1, R1, R2" + pair + "; I2F R0, R0",
               IS(U((low(a) == low(b)) + 2 * (high(a) == high(b))))},
              {"HSETP2.GT.H_AND P0, P1, R1, c[3][4]" + pair + "; I2F R0, R0",
               IS(U(low(a) > Q && high(a) > Q ? 1 : 2))},
          });
}

}  // namespace
}  // namespace ks::gfx::test
