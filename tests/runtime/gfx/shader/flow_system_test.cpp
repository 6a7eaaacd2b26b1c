// Control flow in each of its forms, barriers, and operations across a warp, run on software
// Vulkan.
#include <gtest/gtest.h>

#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

// From a number in R8 to a number in R9.
struct Routine {
    // Names the routine in the failure trace, since the loop over the table runs many shaders in
    // one test.
    const char* name;
    std::string code;
    unsigned (*expected)(unsigned n);
};

// Twenty guarded additions, each jumping to a label of its own, so that the text has many short
// blocks. A step is skipped when n <= step, so the sum takes in the steps below n: n = 5 gives
// 0+1+2+3+4 = 10. The closed form n(n-1)/2 holds up to n = 20, and the tests stop at 15.
std::string ladder() {
    std::string code;
    for (unsigned step = 0; step < 20; ++step)
        code +=
            fmt::format("ISETP.LE P0, R8, {0}; @P0 BRA skip{0}; IADD R9, R9, {0}; skip{0}: ", step);
    return code;
}

// The snippets count on R9 and R10 reading zero at the start, and may change R8. In the nested
// loops an outer pass adds 1+...+R10, except pass 3, which leaves by CONT: n = 4 gives 1+3+10 =
// 14. Odd numbers enter the crossing loops at the second label, so n = 10 gives 1000+1+1 = 1002,
// while n = 0 still makes one pass and gives 101. The jump table caps its index at 3, and the +4
// steps over the table's leading 0; n = 0 falls through from zero into one and gives 11.
const Routine routines[] = {
    {"if and else", R"(
        SSY joined; LOP.AND.NZ P0, RZ, R8, 1; @P0 BRA odd
        SHR R9, R8, 1; SYNC
        odd: XMAD R9, R8, 3, RZ; IADD R9, R9, 1; SYNC
        joined:)",
     [](unsigned n) { return n % 2 ? 3 * n + 1 : n / 2; }},
    {"many blocks", ladder(), [](unsigned n) { return n * (n - 1) / 2; }},
    {"nested loops with break and continue", R"(
        PBK done
        outer: PCNT outer; IADD R10, R10, 1; IADD.CC RZ, R10, -R8; BRK.GT
        ISETP.EQ P0, R10, 3; @P0 CONT
        MOV R11, R10
        inner: IADD R9, R9, R11; IADD.CC R11, R11, -1; BRA.NE inner
        CONT
        done:)",
     [](unsigned n) { return n * (n + 1) * (n + 2) / 6 - (n >= 3 ? 6 : 0); }},
    {"crossing loops entered in the middle", R"(
        LOP.AND.NZ P0, RZ, R8, 1; @P0 BRA second
        first: IADD R9, R9, 1
        second: IADD R9, R9, 100; IADD R8, R8, -1; ISETP.GT P0, R8, 8; @P0 BRA first
        ISETP.GT P0, R8, 0; @P0 BRA second)",
     [](unsigned n) { return 100 * std::max(n, 1u) + (n % 2 == 0) + (n > 9 ? n - 9 : 0); }},
    {"jump table", R"(
        .const 0 zero one zero other
        IMNMX.U32 R10, R8, 3; SHL R10, R10, 2; LDC R10, c[1][R10+4]; BRX R10
        zero: IADD R9, R9, 10
        one: IADD R9, R9, 1; BRA end
        other: MOV R9, 77
        end:)",
     [](unsigned n) { return n > 2    ? 77u
                             : n == 1 ? 1
                                      : 11; }},
};

constexpr unsigned numbers = target_side * target_side;
const std::string cover = std::string(covering_triangle) + "EXIT";
// Truncating the position gives whole x and y, and the shift by 2 makes R8 = 4y + x: x = 1, y = 2
// is number 9. The shift has to agree with target_side, and R7 is overwritten on the way.
const std::string numbered_fragments = R"(.stage fragment
    IPA R8, position.x; F2I.TRUNC R8, R8; IPA R7, position.y; F2I.TRUNC R7, R7; ISCADD R8, R7, R8, 2
)";

// Reads one component of the pixels in the same order as numbered_fragments counts them, so entry
// n comes from fragment n. The -1 of an undrawn pixel goes through int and ends up as 0xffffffff.
Words colours(const Job& job, unsigned component) {
    const Outcome outcome = run(job);
    Words values;
    for (unsigned n = 0; n < numbers; ++n)
        values.push_back(
            static_cast<int>(outcome.colour(n % target_side, n / target_side, component)));
    return values;
}

Words table_of(auto function, unsigned count = numbers) {
    Words values;
    for (unsigned n = 0; n < count; ++n)
        values.push_back(function(n));
    return values;
}

TEST(ShaderFlow, GivesTheSameResultsInEveryForm) {
    for (const auto& [name, code, expected] : routines) {
        SCOPED_TRACE(name);
        // The address of word n is worked out before the routine runs, because a routine may count
        // R8 down. R12 must therefore stay unused by the routines.
        const std::string stored = "ISCADD R12, R8, sb0, 2\n" + code + "\nSTG [R12], R9; EXIT";
        EXPECT_EQ(run({.stages{".stage compute; .group 16; S2R R8, TID.X\n" + stored},
                       .storage{{0, Words(numbers)}}})
                      .storage[0],
                  table_of(expected));
        // The vertex stage has three invocations, numbered by the vertex_id that covering_triangle
        // leaves in R4, so only n = 0 to 2 can be compared.
        EXPECT_EQ(run({.stages{std::string(covering_triangle) + "MOV R8, R4\n" + stored,
                               ".stage fragment; EXIT"},
                       .storage{{0, Words(3)}}})
                      .storage[0],
                  table_of(expected, 3));
        // The results must not depend on settings.loops, so both values are held against the same
        // table.
        for (const int loops : {0, 2}) {
            // The target holds floats, so the count is converted and leaves in R0, the first
            // component.
            EXPECT_EQ(colours({.stages{cover, numbered_fragments + code + "\nI2F R0, R9; EXIT"},
                               .settings{.loops = loops}},
                              0),
                      table_of(expected));
        }
    }
}

TEST(ShaderFlow, AnEndlessLoopEndsAtTheLimit) {
    // R1 counts the passes and is also the second colour component, so the colour tells how often
    // the loop ran before it was cut off.
    Job job{.stages{cover, ".stage fragment; again: FADD R1, R1, 1; BRA again"}};
    EXPECT_EQ(run(job).colour(1, 1, 1), 4097);
    // With loop_limit set in the stage input, the fragment gives a fixed magenta instead of the
    // count that R1 had reached.
    job.adjust = [](mx_stage_input& input) { input.loop_limit = 10; };
    const Words magenta = {U(1), U(0), U(1), U(1)};
    const Words pixels = run(job).pixels;
    EXPECT_EQ(Words(pixels.begin(), pixels.begin() + 4), magenta);
}

TEST(ShaderFlow, AKilledFragmentLeavesNoTrace) {
    // The second form puts a jump ahead of the kill, so that it is tested in a program of several
    // blocks as well as in a single one.
    for (const char* jump : {"", "BRA on; on:"}) {
        const Outcome outcome = run({.stages{cover, numbered_fragments + jump + R"(
            ISETP.GE P0, R8, 5; @P0 KIL; ISCADD R12, R8, sb0, 2; MOV R0, 1.0; STG [R12], R0; EXIT)"},
                                     .storage{{0, Words(numbers)}}});
        EXPECT_EQ(outcome.storage.at(0), table_of([](unsigned n) { return n < 5 ? U(1) : 0; }));
        // Fragment 4, at x = 0, y = 1, is the last one kept; fragment 5 beside it is the first one
        // killed, and its pixel keeps the -1 of an undrawn one.
        EXPECT_EQ(outcome.colour(0, 1, 0), 1);
        EXPECT_EQ(outcome.colour(1, 1, 0), -1);
    }
}

TEST(ShaderFlow, BarriersOrderSharedMemory) {
    const std::string start =
        ".stage compute; .group 64; .shared 256; S2R R8, TID.X; SHL R1, R8, 2; MOV R9, R8\n";
    // One round passes values on by 20 words: 80 bytes further, wrapped by 255 to the 256 shared
    // bytes. The first barrier makes sure the neighbour's word is written before it is read; the
    // second keeps the next round's stores from overtaking loads of this one.
    const std::string rotate =
        "STS [R1], R9; BAR; IADD R2, R1, 80; LOP.AND R2, R2, 255; LDS R9, [R2]; BAR\n";
    const std::string end = "IADD R1, R1, sb0; STG [R1], R9; EXIT";
    // The same two rounds, once written out and once as a loop, so that barriers also stand inside
    // a loop. Invocation 60 holds 16 after one round and 36 after two.
    for (const std::string& twice :
         {rotate + rotate,
          "again:" + rotate + "IADD R3, R3, 1; ISETP.LT P0, R3, 2; @P0 BRA again\n"}) {
        EXPECT_EQ(run({.stages{start + twice + end}, .storage{{0, Words(64)}}}).storage[0],
                  table_of([](unsigned n) { return (n + 40) % 64; }, 64));
    }
}

// The driver's subgroups have 8 lanes. The control 0x1807 keeps a shuffle within 8.
TEST(ShaderWarp, VotesAndShuffles) {
    // In the voting row lanes 0 to 2 vote yes, which gives the mask 7; P1 and P3 are set and P2 is
    // not, so P2R puts 0xa into the second byte: 0xa07. In the last row lane 3 gives 0x307.
    const struct {
        const char* code;
        unsigned (*expected)(unsigned lane);
        // What a lane gets when it is a warp by itself; null where the row is not run that way.
        unsigned (*alone)(unsigned lane);
    } rows[] = {
        {"SHFL.IDX R9, R8, 5, 0x1807", [](unsigned) { return 5u; }, [](unsigned n) { return n; }},
        {"SHFL.UP R9, R8, 2, 0x1800", [](unsigned n) { return n < 2 ? n : n - 2; }, nullptr},
        {"SHFL.DOWN P0, R9, R8, 3, 0x1807; @!P0 MOV R9, 99",
         [](unsigned n) { return n < 5 ? n + 3 : 99; }, nullptr},
        {"MOV R1, 6; MOV R2, 0x1807; SHFL.BFLY R9, R8, R1, R2", [](unsigned n) { return n ^ 6; },
         nullptr},
        {"ISETP.LT P0, R8, 3; VOTE.ANY R9, P1, P0; VOTE.ALL P2, P0; VOTE.EQ P3, !PT; P2R.B1 R9, "
         "R9, 14",
         [](unsigned) { return 0xa07u; }, [](unsigned n) { return n < 3 ? 0xe01u : 0x800u; }},
        {"S2R R9, 0x39; S2R R1, LANEID; ISCADD R9, R1, R9, 8",
         [](unsigned n) { return (n << 8) + (1 << n) - 1; }, [](unsigned) { return 0u; }},
    };
    for (const auto& [code, expected, alone] : rows) {
        Job job{.stages{fmt::format(".stage compute; .group 8; S2R R8, TID.X; {}; ISCADD R1, R8, "
                                    "sb0, 2; STG [R1], R9; EXIT",
                                    code)},
                .storage{{0, Words(8)}}};
        EXPECT_EQ(run(job).storage[0], table_of(expected, 8)) << code;
        // Each invocation is now its own warp, so lane 1 of the voting row sees a unanimous vote
        // of one and gives 0xe01.
        job.adjust = [](mx_stage_input& input) { input.one_lane_warp = true; };
        if (alone)
            EXPECT_EQ(run(job).storage[0], table_of(alone, 8)) << code;
    }
}

TEST(ShaderWarp, FragmentsShuffleWithinTheirQuad) {
    // Squares as floats, so that all 32 bits must travel. The second shuffle reads the first one's
    // result. The swizzle is a derivative across x: right minus left in both lanes.
    const std::string shuffles = R"(
        XMAD R9, R8, R8, RZ; I2F R9, R9; FADD R9, R9, 0.3
        SHFL.BFLY R0, R9, 1, 0x1c03; SHFL.BFLY R1, R0, 2, 0x1c03; FSWZADD R2, R0, R9, 0x99; FADD R2, R2, 0.1
    )";
    // The second form runs a short counting loop first, so that the shuffles follow a loop.
    for (const std::string before : {"", "MOV R10, 3; again: IADD.CC R10, R10, -1; BRA.NE again"}) {
        const Job job{
            .stages{cover, numbered_fragments + before + shuffles + "F2F.FLOOR R2, R2; EXIT"}};
        // The two exchanges flip x and then y within the quad, and the row bit is worth 4, so n
        // becomes n ^ 5. Fragment 6 sees 3 squared, 9, and its derivative is 49 - 36 = 13. The
        // added 0.1 keeps the floor from dropping to 12 through rounding.
        EXPECT_EQ(colours(job, 1), table_of([](unsigned n) { return (n ^ 5) * (n ^ 5); }));
        EXPECT_EQ(colours(job, 2),
                  table_of([](unsigned n) { return (n | 1) * (n | 1) - (n & ~1) * (n & ~1); }));
    }
}

}  // namespace
}  // namespace ks::gfx::test
