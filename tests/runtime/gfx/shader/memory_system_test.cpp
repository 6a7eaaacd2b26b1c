// Constant, global, local and shared memory, atomics and images, run on software Vulkan.
#include <gtest/gtest.h>

#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

// The lowest byte comes first in memory, so the first word lies as b3 a2 91 80. Those bytes have
// their top bit set, which makes a missing sign extension show.
const Words data = {0x8091a2b3, 0x11223344, 0x55667788, 0x99aabbcc};

// R0 to R3 after `code`. All four kinds of memory start as `data`; R10 is its global address.
Words registers_after(const std::string& code) {
    // The data passes through R4 to R7 into local and shared memory, so a snippet also finds it in
    // those registers. R11 is loaded only after the snippet, which may therefore use it. Registers
    // that nobody wrote are expected to read zero.
    return run({.stages{R"(.stage compute; .local 16; .shared 16
        MOV R10, sb2; LDG.128 R4, [R10]; STL.128 [0], R4; STS.128 [0], R4
        )" + code + "; MOV R11, sb0; STG.128 [R11], R0; EXIT"},
                .constants{{4, data}},
                .storage{{0, Words(4)}, {2, data}}})
        .storage[0];
}

TEST(ShaderMemory, LoadsAndStoresOfEverySize) {
    // Global memory is addressed from R10; local and shared memory start at 0, for which the
    // untouched R12 stands in.
    for (const auto& [kind, base] : {std::pair{'G', "R10"}, {'L', "R12"}, {'S', "R12"}}) {
        // Byte 1 is a2, byte 3 is 80 and is extended to 0xffffff80, bytes 14 and 15 make 0x99aa,
        // and the first half-word a2b3 is extended as well.
        EXPECT_EQ(registers_after(fmt::format("LD{0}.U8 R0, [{1}+1]; LD{0}.S8 R1, [{1}+3]; "
                                              "LD{0}.U16 R2, [{1}+14]; LD{0}.S16 R3, [{1}]",
                                              kind, base)),
                  (Words{0xa2, 0xffffff80, 0x99aa, 0xffffa2b3}))
            << kind;
        // The narrow stores must leave their neighbours alone: 44 replaces only byte 2 of the
        // first word, and a2b3 only the upper half of the second. The 64-bit store reaches its
        // place through a negative offset, 16 - 8.
        EXPECT_EQ(
            registers_after(fmt::format("ST{0}.U8 [{1}+2], R5; ST{0}.S16 [{1}+6], R4; IADD R13, "
                                        "{1}, 16; ST{0}.64 [R13-8], R4; LD{0}.128 R0, [{1}]",
                                        kind, base)),
            (Words{0x8044a2b3, 0xa2b33344, data[0], data[1]}))
            << kind;
    }
    // The first load overwrites the register that holds its own address. The word at c[0][0x220]
    // serves as the address of buffer 2, so 4 bytes on lies data[1].
    EXPECT_EQ(registers_after("MOV R0, 12; LDC.64 R0, c[4][R0-4]; LDC.S8 R2, c[4][2]; MOV R3, "
                              "c[0][0x220]; LDG R3, [R3+4]"),
              (Words{data[2], data[3], 0xffffff91, data[1]}));
}

TEST(ShaderMemory, AccessesOutsideAnyMemoryDoNothing) {
    // Both memories are 16 bytes long, so address 16 is the first one outside. Loads and the
    // exchange give 0 there, and the last word inside, at 12, keeps its value.
    EXPECT_EQ(registers_after("STL [16], R4; STS.U16 [16], R4; ATOMS.EXCH R0, [16], R4; LDL R1, "
                              "[16]; LDL R2, [12]; LDS R3, [12]"),
              (Words{0, 0, data[3], data[3]}));
    // No buffer lies at this address: the store is lost, the load gives 0, and the word at R10 is
    // unchanged.
    EXPECT_EQ(registers_after("MOV R12, 0x40000000; STG [R12], R5; LDG R0, [R12]; LDG R1, [R10]"),
              (Words{0, data[0], 0, 0}));
}

TEST(ShaderMemory, InvocationsShareWordsWithoutLoss) {
    const Outcome outcome =
        run({.stages{R"(.stage compute; .group 8; .shared 12
        STS.64 [0], RZ; STS [8], RZ; BAR
        S2R R0, TID.X; IADD R1, R0, -3; IADD R2, R0, sb1; STG.U8 [R2], R1; STS.U8 [R0], R0; ATOMS.ADD RZ, [8], R0
        MOV R2, sb3; MOV R3, 0.5; MOV R4, 5; MOV R5, 1; SHL R5, R5, R0
        RED.ADD [R2], R0; RED.MIN.S32 [R2+4], R1; RED.MAX [R2+8], R1; RED.ADD.F32 [R2+12], R3
        RED.INC [R2+16], R4; RED.DEC [R2+20], R4; RED.XOR [R2+24], R5; ATOM.OR R6, [R2+28], R5; ATOM.AND R6, [R2+32], R4
        BAR; LDS.64 R6, [0]; STG.64 [R2+36], R6; LDS R6, [8]; STG [R2+44], R6
        MOV R2, sb0; LDG R6, [R2]; EXIT)"},
             .storage{{0, {0}}, {1, Words(2)}, {3, {100, 0, 0, U(1), 0, 0, 0x0f, 0, 6, 0, 0, 0}}}});
    // The eight invocations each store one byte, their number minus 3, into two shared words: fd
    // fe ff 00 01 02 03 04.
    EXPECT_EQ(outcome.storage.at(1), (Words{0x00fffefd, 0x04030201}));
    // The numbers 0 to 7 add up to 28, on top of 100 in the buffer. RED.MAX without S32 compares
    // unsigned, so -1 wins. INC counts 1 to 5 and wraps to 0, which makes 2 after eight steps; DEC
    // wraps from 0 to 5 and ends at 4.
    EXPECT_EQ(outcome.storage.at(3),
              (Words{128, -3u, -1u, U(5), 2, 4, 0xf0, 0xff, 4, 0x03020100, 0x07060504, 28}));
    // Bit n stands for buffer n: 1 and 3 were written, while buffer 0 was only loaded from and
    // stays unmarked.
    EXPECT_EQ(outcome.write_marks, 0b1010u);
    // An atomic returns the value from before it. The shared maximum is unsigned, so data[3],
    // negative if signed, replaces data[1].
    EXPECT_EQ(registers_after("ATOM.EXCH R0, [R10], R5; ATOM.MAX.S32 R1, [R10], R6; ATOMS.MAX R2, "
                              "[4], R7; LDS R3, [4]"),
              (Words{data[0], data[1], data[1], data[3]}));
}

TEST(ShaderMemory, ImagesBySizeAndByFormat) {
    const Outcome outcome = run(
        {.stages{R"(.stage compute; .group 2 2
            S2R R0, TID.X; S2R R1, TID.Y; MOV R2, 0x70001
            SULD R4, R0, i0, 64; SULD R6, R0, i1, rb
            MOV R9, c[2][0x130]; STG [R9], RZ; SUST.ARRAY_2D R4, R0, R9, 128
            MOV R4, 1.0; MOV R5, 0; MOV R6, 0; SUST R4, R0, i1; EXIT)"},
         .adjust = [](mx_stage_input& input) { input.img_formats[1] = 0x8058; },
         .images{
             {0,
              {.format = VK_FORMAT_R32G32_UINT, .size{2, 2, 1}, .levels{{1, 2, 3, 4, 5, 6, 7, 8}}}},
             {1,
              {.format = VK_FORMAT_R8G8B8A8_UNORM,
               .size{2, 2, 1},
               .levels{{0xff, 0xff0000, 0xff00, 0xff00ff}}}},
             {2,
              {VK_IMAGE_VIEW_TYPE_2D_ARRAY,
               VK_FORMAT_R32G32B32A32_UINT,
               {2, 2, 1},
               2,
               {Words(32)}}}}});
    // The first sixteen words are layer 0, which stays zero: of the 0x70001 in R2 only the low
    // half picks the layer, 1. Each texel there holds the two words loaded from image 0, then red
    // and blue of image 1.
    Words layers(16);
    layers.insert(layers.end(), {1, 2, U(1), 0, 3, 4, 0, U(1), 5, 6, 0, 0, 7, 8, U(1), U(1)});
    EXPECT_EQ(outcome.images.at(2), layers);
    // R4 to R6 are set anew before the store, but R7 still holds the blue that was loaded, which
    // becomes alpha. Texels 1 and 3 had blue and so end in ff.
    EXPECT_EQ(outcome.images.at(1), (Words{0xff, 0xff0000ff, 0xff, 0xff0000ff}));
}

// A Vulkan stage that stores finds in its push constants, a byte a storage buffer, how many words
// past its binding each buffer's range starts (here buffer 1 three words on): its loads, stores,
// stores of part of a word and atomics all go that much further.
TEST(ShaderMemory, StorageShiftsMoveEveryAccessOfTheirBuffer) {
    constexpr std::string_view code = R"(
        MOV R8, sb1; LDG R9, [R8]; STG [R8+4], R9; MOV R10, 0xab; STG.U8 [R8+9], R10
        MOV R10, 5; RED.ADD [R8+12], R10; MOV R8, sb0; LDG R9, [R8]; STG [R8+4], R9; EXIT)";
    // Byte 1 belongs to buffer 1 and holds 3; byte 0 is zero, so buffer 0 is not moved.
    const std::uint32_t shifts = 3 << 8;
    const struct {
        const char* name;
        std::vector<std::string> stages;
        // The shifts sit at a different place for each stage: word 0 for compute, 8 for vertex and
        // 12 for fragment.
        Words push_constants;
        // How often the atomic adds its 5. The other stores write the same value whoever makes
        // them, so their results do not depend on it.
        std::uint32_t invocations;
    } rows[] = {
        {"compute", {".stage compute" + std::string(code)}, {shifts}, 1},
        {"vertex",
         {std::string(covering_triangle) + std::string(code), ".stage fragment; EXIT"},
         {0, 0, 0, 0, 0, 0, 0, 0, shifts},
         3},
        {"fragment",
         {std::string(covering_triangle) + "EXIT", ".stage fragment" + std::string(code)},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, shifts},
         target_side * target_side},
    };
    for (const auto& row : rows) {
        const Outcome outcome =
            run({.stages = row.stages,
                 .storage{{0, {10, 11, 12, 13}}, {1, {20, 21, 22, 23, 24, 25, 26, 27}}},
                 .push_constants = row.push_constants});
        // Word 3 is copied to word 4. Byte 9 past the shifted start is the second byte of word 5,
        // so 25, or 0x19, becomes 0xab19. Word 6 takes the additions, 41 after three vertices.
        EXPECT_EQ(outcome.storage.at(1),
                  (Words{20, 21, 22, 23, 23, 0xab19, 26 + 5 * row.invocations, 27}))
            << row.name;
        EXPECT_EQ(outcome.storage.at(0), (Words{10, 10, 12, 13})) << row.name;
    }
}

}  // namespace
}  // namespace ks::gfx::test
