/*
 * Feeds short assembler sources and raw instruction words to the shader translator and looks for
 * pieces of the GLSL text, for the exact refusal, or for the facts reported beside the text.
 * Nearly all of it passes through one helper, which assembles the source, lets the test adjust the
 * stage input and checks that text and failure detail exclude each other. Two tests go round that
 * helper, straight to the loop ranges and to the settings read from the environment. The last test
 * has no expectations of its own and relies on the helper's checks.
 */
#include "gfx/shader/translator.h"

#include <gmock/gmock.h>

#include <random>

#include "gfx/shader/flow/control_flow.h"
#include "sample/shader_asm/assembler.h"
#include "tests/support/support.h"

namespace ks::gfx {
namespace {

using testing::HasSubstr;
using testing::Not;

// Sources begin with the stage name, because ".stage " is put in front of them. The checks are
// EXPECT and not ASSERT, so the output is returned after a refusal as well and a test can look at
// the failure fields.
mx_stage_output translate(
    const std::string& source, const std::function<void(mx_stage_input&)>& adjust = [](auto&) {},
    const TranslatorSettings& settings = {}) {
    const shader_asm::Shader shader = test::must(shader_asm::assemble(".stage " + source));
    mx_stage_input input = shader.translator_input();
    input.vulkan = true;
    // Runs after the Vulkan default is set, so that a test can turn it off again.
    adjust(input);
    mx_stage_output output;
    const bool translated = mx_translate_stage(input, output, settings);
    EXPECT_EQ(translated, !output.glsl.empty());
    EXPECT_EQ(translated, output.fail_detail.empty());
    return output;
}

// The text is itself a format string: "{0}" becomes the number of the copy, from 0 to count - 1,
// which gives each copy its own label. Text without a placeholder is repeated as it is, and a
// literal brace would have to be doubled.
std::string repeated(std::string_view text, unsigned count) {
    std::string all;
    for (unsigned n = 0; n < count; ++n)
        all += fmt::format(fmt::runtime(text), n);
    return all;
}

// The assembler shares the translator's field positions, so these words are written out by hand.
TEST(ShaderTranslator, ReadsFieldsWhereTheHardwareHasThem) {
    // In the first word the low byte 0x03 is the destination r3, the next byte 0x01 is r1, the
    // nibble 0xa is predicate 2 with its negation bit, and the 0x02 from bit 20 on is r2. The
    // second word has the nibble 7 there, which is the always true predicate, so its text starts
    // with a bare brace after the line break. In the third word the 0x00d from bit 20 on is the
    // constant's word 13, and the buffer number 4 starts at bit 34.
    const std::pair<std::uint64_t, const char*> rows[] = {
        {0x5c5d4000002a0103,
         "if (!p2) { float f = -abs(F(r1)) + (F(r2)); f = clamp(f, 0.0, 1.0); r3 = U(f); }\n"},
        {0x5c6c000000270103,
         "\n{ float f = (F(r1)) * (F(r2)); f = clamp(f, 0.0, 1.0); r3 = U(f); }\n"},
        {0x4c68001000d70103, "(F(r1)) * (F(c4[13u]))"},
        {0x4806039001470103,
         "\n{ uint res = (((F(r1)) >= (F(c4[20u]))) && true) ? 0xffffffffu : 0u; r3 = res; }"},
        {0x338202400007'0103, "fma((F(r1)), (F(0xc0000000u)), -(F(r4)))"},
        {0x3910007fffe701ff, "rz = r1 + 0xfffffffeu;"},
        {0x5b6d038000270107, "bool cmp = (int(r1) >= int(r2)); p0 = (cmp && true);"},
        {0x5b30021800270103,
         "uint prod = bitfieldExtract(r1, 16, 16) * bitfieldExtract(r2, 16, 16) << 16; uint res = "
         "prod + ((r2 << 16) + r4);"},
        {0x5d10080ae0270103, "vec2 h = (-H(r1, 0u)) + (-abs(H(r2, 2u)));"},
        {0x4c98078014870003, "r3 = 0u;"},
        {0x4c98078014c70003, "r3 = 0x18000000u;"},
        {0xeed5200000870103,
         "uint ad = r1 + 0x00000008u; r3 = mx_ldg(ad + 0u); r4 = mx_ldg(ad + 4u);"},
        {0xe043ff884047ff03,
         "float f = F(U(in_attr0[1])); f *= gl_FragCoord.w; f *= F(r4); r3 = U(f);"},
        {0xc0380462aff7010a,
         "texture(mx_t31_sampler2D, vec2(F(r1), F(r2))); r10 = U(tv[0]); r11 = U(tv[2]); }"},
    };
    // The rows contain interpolation and texture samples with automatic levels, which is why all
    // of them are translated as a fragment stage.
    for (const auto& [word, text] : rows)
        EXPECT_THAT(translate(fmt::format("fragment; .word {:#x}", word)).glsl, HasSubstr(text));
}

// Words that Mesa's nouveau compiler wrote (encoder_system_test.cpp compiles its programs), with
// the texture handle or the attribute moved where our conventions have them, or one bit changed.
TEST(ShaderTranslator, ReadsTheModifiersOfAnotherEncoder) {
    // In the row with an offset, r21 holds two signed 16-bit halves in units of 1/4096 of a pixel,
    // so a half of 2048 moves the sample by 0.5. In the shift row r255 reads as zero and supplies
    // the low half of the 64-bit value, while the result is the high half.
    const std::array<std::string, 3> rows[] = {
        // shr (SUBOP:2) u32 $r5 u64 $r255 $r16 $r1, the high word of a 64-bit shift
        {"fragment", "0x5cf900c00107ff05",
         "{ uint sh = r16; sh = min(sh, 63u); uint64_t v = packUint2x32(uvec2(0u, r1)); v = sh >= "
         "64u ? 0ul : v >> sh; r5 = unpackUint2x32(v).y; }"},
        // shr s32 $r16 $r7 $r9 with bit 43, which is SHL's X but not SHR's
        {"fragment", "0x5c29080000970710", "r16 = uint(int(r7) >> int(min(sh, 31u)));"},
        // bar sync u32 # $r255 $r255
        {"compute", "0xf0a803800ff7ff00", "barrier();"},
        // pinterp cent mul f32 $r2 a[0x88] $r3
        {"fragment", "0xe053ff888037ff02",
         "{ float f = F(U(interpolateAtCentroid(in_attr0)[2])); f *= gl_FragCoord.w; f *= F(r3); "
         "r2 = U(f); }"},
        // pinterp off mul f32 $r21 a[0x90] $r22 $r21
        {"fragment", "0xe0638a890167ff15",
         "float f = F(U(interpolateAtOffset(in_attr1, vec2(float(bitfieldExtract(int(r21), 0, "
         "16)), "
         "float(bitfieldExtract(int(r21), 16, 16))) / 4096.0)[0])); f *= gl_FragCoord.w; f *= "
         "F(r22);"},
        // texbias 2D on unit 0, and with bit 57 as well as automatic levels
        {"fragment", "0xc1380087a0870404",
         "vec4 tv = texture(mx_t0_sampler2D, vec2(F(r4), F(r5)), F(r8));"},
        {"fragment", "0xc2380087a0870404",
         "vec4 tv = texture(mx_t0_sampler2D, vec2(F(r4), F(r5)));"},
        // texquery 2D __ba on unit 0: the dimensions
        {"fragment", "0xdf48008600471a0c", "uint lq = r26; uint lv = c2[99u];"},
    };
    for (const auto& [stage, word, text] : rows)
        EXPECT_THAT(translate(fmt::format("{}; .word {}", stage, word)).glsl, HasSubstr(text))
            << word;
}

TEST(ShaderTranslator, SaysWhatItRefuses) {
    // A jump table in the form that the translator recognises: the minimum with 1 bounds the index
    // to two entries, the shift makes it a byte offset, and the load takes the target from buffer
    // 1. The rows break it step by step: with no table code, with no constants, with one entry of
    // the two, and with a second entry, 800, that lies beyond the code.
    const std::string table = "IMNMX R0, R0, 1; SHL R0, R0, 2; LDC R0, c[1][R0]; BRX R0";
    // Each row is the source, the construct blamed and the whole detail. Word numbers count the
    // control word that opens each group of four, so the first instruction is word 1. In the BRA
    // row the three instructions fill words 1 to 3, word 4 is the next control word, and the label
    // after them is therefore 5. The repeated rows go one past a limit: 17 pushes against 16, and
    // 257 shuffles against 256.
    const std::array<std::string, 3> rows[] = {
        {"vertex", "no code", "no code"},
        {"geometry; EXIT", "geometry stage", "stage 2 is not supported"},
        {"evaluation; EXIT", "tessellation mode", "primitive mode 0x0"},
        {"vertex; NOP; .word 0x70000", "INVALID",
         "instruction INVALID (0000000000070000) at word 2 is not translated"},
        {"vertex; .word 0x5c70000000070000", "DADD (reg)",
         "instruction DADD (reg) (5c70000000070000) at word 1 is not translated"},
        {"vertex; RET", "RET", "subroutine / absolute jump RET"},
        {"vertex; PBK x; x: SYNC", "SYNC", "SYNC with no matching token at word 2"},
        {"vertex; x:" + repeated("SSY x;", 17), "flow stack", "flow stack deeper than 16"},
        {"vertex; NOP; NOP; BRA x; x:", "BRA", "branch target 5 outside the code"},
        {"vertex; BRX R0", "BRX", "BRX table not found"},
        {"vertex;" + table, "BRX", "BRX table not in constant buffer 1"},
        {"vertex; .const 8;" + table, "BRX", "BRX table outside the constants"},
        {"vertex; .const 8 800;" + table, "BRX", "BRX target outside the code"},
        {"vertex; KIL; BAR", "KIL", "KIL outside a fragment shader"},
        {"vertex; MOV R0, c[18][0]", "constant buffer", "constant buffer 18 does not exist"},
        {"compute; LDC R0, c[31][R0]", "constant buffer", "constant buffer 31 does not exist"},
        {"compute; S2R R0, 0x24", "S2R", "special register 0x24"},
        {"compute; MUFU.RCP64H R0, R0", "MUFU", "MUFU operation 6"},
        {"compute; F2I.S64 R0, R0", "F2I.64", "F2I with sizes 2 -> 3"},
        {"compute; LEA.CC R0, R0, R0, 1", "LEA.LO X/CC/P",
         "LEA.LO with extend, condition code or predicate output"},
        {"vertex; ALD R0, position", "attribute read", "read of attribute 0x70 in stage 0"},
        {"control; AST layer, R0", "attribute store",
         "tessellation control store to attribute 0x64"},
        {"compute; LDG R0, [8]", "LDG (absolute)", "global memory access at an absolute address"},
        {"compute; STL [0], R0", "STL", "local memory access but the program declares none"},
        {"compute; .shared 4; ATOMS.MIN.S32 R0, [0], R0", "ATOMS", "ATOMS size 1 op 1"},
        {"compute; SULD R0, R0, i3", "SULD.P",
         "typeless image load from image 3 whose format (0x0) is not known"},
        {"compute; SULD R0, R0, i3, 32; SUST R0, R0, i3, 64", "SUST",
         "image 3 used with two types or formats"},
        {"compute; MOV R5, c[2][0x120]; IADD R5, R5, 1; SUST R0, R0, R5", "SUST (bindless)",
         "SUST with an image handle in a register not loaded from an image slot"},
        {"fragment; .word 0xc0380097aff70100", "texture handle",
         "texture handle at constant buffer word 9"},
        {"fragment; TEX.CUBE.AOFFI R0, R0, t0", "texture offset", "offset on a cube texture"},
        {"fragment; TEXS R0, R2, R0, R0, t0, ra", "TEXS", "TEXS swizzle 5"},
        {"fragment; TEX R0, R0, t1; TEX.3D R0, R0, t1; TEX.CUBE R0, R0, t1",
         "texture unit with three sampler types",
         "texture unit 1 is used with more than two sampler types (samplerCube)"},
        {"fragment;" + repeated("SHFL.BFLY R0, R0, 1, 3;", 257), "SHFL",
         "more than 256 shuffle cases"},
        // From nouveau's words as above: LD with P0 and the default cache, TXQ with the queries 9
        // and 0x11, PSETP with bit 26 of its operation, SHR with its X, SHF.L with HI.
        {"vertex; .word 0x8090000000080207", "LD",
         "instruction LD (8090000000080207) at word 1 is not translated"},
        {"fragment; .word 0xdf48008602471a0c", "TXQ", "TXQ mode 9"},
        {"fragment; .word 0xdf48008604471a0c", "TXQ", "TXQ mode 17"},
        {"vertex; .word 0x509003814407b027", "boolean operation", "invalid boolean operation 4"},
        {"vertex; .word 0x5c29100000970710", "SHR.X/CC", "SHR with X or CC"},
        {"vertex; .word 0x5bf900c001070003", "SHF.L.HI", "SHF.L with HI"},
    };
    // The details are compared whole and are not empty, so together with the checks in translate()
    // they also prove that a refused shader leaves no text.
    for (const auto& [source, construct, detail] : rows) {
        const mx_stage_output output = translate(source);
        EXPECT_EQ(output.fail_construct, construct) << source;
        EXPECT_EQ(output.fail_detail, detail) << source;
    }
}

// In the masks, bit n stands for resource n. The source also reads c[6] under a predicate that is
// never true and c[7] behind the EXIT, and neither may appear in the result.
TEST(ShaderTranslator, ReportsWhatTheTextUses) {
    const std::string source = R"(fragment
        IPA R0, attr3.y; MOV R1, c[5][0]; MOV R2, sb1; MOV R3, sb4; STG [R2], R0; @!PT MOV R0, c[6][0]
        TEX R0, R0, t2; TEX.ARRAY_2D.DC R0, R0, t2; TEX R0, R0, t2; TXQ R0, R0, t7
        SULD.3D R0, R0, i1, 32; SUST.BUFFER R0, R0, i6; EXIT; MOV R0, c[7][0])";
    const mx_stage_output output =
        translate(source, [](mx_stage_input& input) { input.tex_binding_base = 40; });
    // Bit 5 is the MOV from c[5]. Bit 2 is set although the source names no c[2]: the text of a
    // texture query reads c2, as a row of the modifiers test shows.
    EXPECT_EQ(output.cb_mask, 0b100100u);
    EXPECT_EQ(output.in_attr_mask, 0b1000u);
    // Bits 1 and 4: the one STG marks both sb1 and sb4, which were loaded into R2 and R3 before
    // it.
    EXPECT_EQ(output.sb_write_mask, 0b10010u);
    EXPECT_EQ(output.aux_mask, 0b10000100u);
    EXPECT_EQ(output.img_read_mask, 0b10u);
    EXPECT_EQ(output.img_write_mask, 0b1000000u);
    EXPECT_EQ(output.img_format[1], 0x8236);
    EXPECT_EQ(output.img_dim[6], ImageDimension::buffer);
    // Counts up to and including the EXIT. The MOV that is never executed is still one of the 13,
    // while the unreachable one after the EXIT is not.
    EXPECT_EQ(output.instr_count, 13u);
    // Unit 2 is sampled three times but with two sampler types, so the repeated 2D use adds no
    // entry. The first type is bound at 40 + 2 = 42, and the second lies 240 above it. Unit 7 is
    // only queried and gets no binding.
    EXPECT_EQ(output.tex_bindings,
              (std::vector<TextureBinding>{{2, false, 42, "sampler2D"},
                                           {2, true, 282, "sampler2DArrayShadow"}}));

    // Without Vulkan there are no descriptor sets: the sampler is built in the text from the
    // handle in two words of c2, 12 and 13 for unit 2.
    const std::string opengl =
        translate(source, [](mx_stage_input& input) { input.vulkan = false; }).glsl;
    EXPECT_THAT(
        opengl,
        HasSubstr("vec4 tv = texture(sampler2D(uvec2(c2[12u], c2[13u])), vec2(F(r0), F(r1)));"));
    EXPECT_THAT(opengl, Not(HasSubstr("set = 0")));
}

// At the resolution scale a fragment stage reads its position, and fetches texels by integer
// position, through the scale; the output says which of them it does.
TEST(ShaderTranslator, SaysWhatItReadsThroughTheResolutionScale) {
    // The third row makes both kinds of read with the scale off and expects neither flag, so the
    // flags mean a read that depends on the scale and not just the read. The fourth shows that an
    // ordinary attribute does not count.
    const struct {
        const char* code;
        bool scaled, position, fetch;
    } rows[] = {
        {"IPA R0, position.x; EXIT", true, true, false},
        {"TLD R0, R4, t0; EXIT", true, false, true},
        {"IPA R0, position.x; TLD R0, R4, t0; EXIT", false, false, false},
        {"IPA R0, attr0.x; EXIT", true, false, false},
    };
    for (const auto& row : rows) {
        const mx_stage_output output =
            translate(std::string("fragment; ") + row.code,
                      [&](mx_stage_input& input) { input.scaled_fragcoord = row.scaled; });
        EXPECT_EQ(output.scaled_position, row.position) << row.code;
        EXPECT_EQ(output.scaled_fetch, row.fetch) << row.code;
    }
}

TEST(ShaderTranslator, DecidesOnEarlyTestsAndTheAlphaTest) {
    // A store to a buffer makes the order of the tests visible, since with early tests a fragment
    // that fails the depth test must not store.
    const std::string stores = "MOV R0, sb0; STG [R0], R0";
    const struct {
        std::string code;
        int early_z;
        std::uint32_t link_mask;
        bool declared, alpha_test;
        // Early tests update depth before the shader runs. A KIL could not undo that, and a depth
        // written by the shader would be ignored, so the last two rows must not declare them even
        // though they store. The rows with output 1 alone expect no alpha test in the text.
        EarlyTests reported;
    } rows[] = {
        {"EXIT", 2, 0, false, false, EarlyTests::alpha_test_outside},
        {"EXIT", 1, 0, false, true, EarlyTests::none},
        {stores, 2, mx_link_alpha_test, false, true, EarlyTests::none},
        {stores, 1, 0, true, true, EarlyTests::alpha_test_outside},
        {stores, 0, 0, false, true, EarlyTests::none},
        {".output 1 r;" + stores, 2, 0, true, false, EarlyTests::declared},
        {".output 1 r; KIL;" + stores, 2, 0, false, false, EarlyTests::none},
        {".output 1 r; .writes depth;" + stores, 2, 0, false, false, EarlyTests::none},
    };
    for (const auto& row : rows) {
        // The same code stands in several rows, so a failure is reported with the index of its
        // row.
        SCOPED_TRACE(&row - rows);
        const mx_stage_output output =
            translate("fragment;" + row.code, [&](auto& input) { input.link_mask = row.link_mask; },
                      {.early_z = row.early_z});
        EXPECT_EQ(output.glsl.contains("early_fragment_tests"), row.declared);
        // The text and the reported flag are held against the same expectation, because a caller
        // that trusts the flag would otherwise test alpha twice or not at all.
        EXPECT_EQ(output.glsl.contains("mx_alpha_ok"), row.alpha_test);
        EXPECT_EQ(output.alpha_test, row.alpha_test);
        EXPECT_EQ(output.early_tests, row.reported);
    }
}

// A declared output takes four registers whatever components it writes. Output 0 has r0 to r3 and
// uses r0 and r3 for "ra"; output 5 is the second one declared, so it starts at r4 and its green
// is r5. Depth is read from r9 and not from r8. The debug colour is assigned last and so replaces
// the shader's own.
TEST(ShaderTranslator, HandsOutTheFragmentsRegistersInOrder) {
    EXPECT_THAT(translate("fragment; .output 0 ra; .output 5 g; .writes depth; NOP",
                          [](auto& input) { input.frag_debug = true; })
                    .glsl,
                HasSubstr(" frag0 = vec4(F(r0), 0.0, 0.0, F(r3)); frag5 = vec4(0.0, F(r5), 0.0, "
                          "0.0); gl_FragDepth = F(r9); frag0 = vec4(1.0, 0.0, 1.0, 1.0);"));
}

// A plain EXIT ends the text with the colour and its return. When the exit is conditional or
// reached by a branch, the colour must instead follow the whole control structure, with no return
// after it. EndsWith pins this, as nothing may come later in the text.
TEST(ShaderTranslator, TheLastAssignmentOfAColourIsOneThatRuns) {
    const std::string colour = " frag0 = vec4(F(r0), F(r1), F(r2), F(r3)); ";
    EXPECT_THAT(translate("fragment; EXIT").glsl, testing::EndsWith(colour + " return; } }\n}\n"));
    for (const std::string code : {"@P0 EXIT", "BRA x; x: EXIT"})
        EXPECT_THAT(translate("fragment;" + code).glsl, testing::EndsWith(colour + "\n}\n"));
}

TEST(ShaderTranslator, ChoosesTheFormOfTheProgram) {
    const std::string loop = "x: @P0 BRA x;";
    const std::string shuffle = "SHFL.BFLY R0, R0, 1, 3;";
    // Each row is a source, the loops setting and a piece of the expected form. In the second row
    // the label is word 2, hence the 2u. The rows with 14 and 15 forward branches stand on either
    // side of the size at which a fragment stage changes its form. A shuffle needs its neighbours
    // still running, so a loop that contains one goes on while any invocation of the subgroup
    // does; a shuffle after the loop allows the plain form at setting 2 but not at 1.
    const std::tuple<std::string, int, const char*> rows[] = {
        {"vertex; @P0 EXIT; EXIT", 2, "{ if (true) {  return; } }"},
        {"vertex; BRA x; x: EXIT", 2, "do { if (pc != 2u)"},
        {"vertex;" + loop, 2, "while (pc != 0u)"},
        {"fragment;" + repeated("@P0 BRA x{0}; x{0}:", 14) + "EXIT", 2, "while (pc != 0u)"},
        {"fragment;" + repeated("@P0 BRA x{0}; x{0}:", 15) + "EXIT", 2, "do {"},
        {"fragment;" + loop, 1, "for (;;)"},
        {"fragment;" + loop, 0, "while (pc != 0u)"},
        {"fragment; VOTE.ANY P0, P0;" + loop, 2, "while (pc != 0u)"},
        {"fragment;" + loop + shuffle, 2, "for (;;)"},
        {"fragment;" + loop + shuffle, 1, "while (subgroupAny"},
        {"fragment; x:" + shuffle + "@P0 BRA x", 2, "while (subgroupAny"},
        {"compute; BAR; EXIT", 2, "mx_b <= 1u"},
        {"compute; BAR;" + loop, 2, "while (pc != 0u)"},
    };
    for (const auto& [source, loops, text] : rows)
        EXPECT_THAT(translate(source, [](auto&) {}, {.loops = loops}).glsl, HasSubstr(text))
            << source;
}

// An edge is the target and the word that jumps back to it, while a range excludes its end, so
// {33, 39} becomes {33, 40}. {20, 25} and {22, 30} cross and merge into {20, 31}; {26, 27} lies
// inside that and stays a loop of its own. {2, 7} shares its start with {2, 10} and is absorbed.
// The edges are given out of order and the ranges come back sorted.
TEST(ShaderTranslator, MergesLoopsThatCrossAndKeepsThoseThatNest) {
    shader::ControlFlow flow{
        .words{40, {.reached = true, .label = true}},
        .back_edges{{22, 30}, {5, 6}, {2, 10}, {20, 25}, {2, 7}, {33, 39}, {26, 27}}};
    EXPECT_EQ(shader::mx_loop_ranges(flow),
              (std::vector<shader::WordRange>{{2, 11}, {5, 7}, {20, 31}, {26, 28}, {33, 40}}));
}

// The minimum with 999 allows the indices 0 to 999. Each repetition adds one table entry and the
// EXIT it points to, which makes 1000 blocks, and the code up to the BRX is one more.
TEST(ShaderTranslator, FollowsEveryEntryOfALargeJumpTable) {
    const mx_stage_output output =
        translate("compute; IMNMX R0, R0, 999; SHL R0, R0, 2; LDC R0, c[1][R0]; BRX R0;" +
                  repeated(".const x{0}; x{0}: EXIT;", 1000));
    EXPECT_EQ(output.block_count, 1001u);
}

// The fourth variable is removed and not set, so the last 1 is the default. The structured binding
// goes by the order of the members in TranslatorSettings, and moving a member there would change
// what is compared here.
TEST(ShaderTranslator, ReadsItsSwitches) {
    const test::ScopedEnv early("KS_VK_EARLYZ", "0"), loops("KS_MX_LOOPS", "1"),
        clip("KS_VK_CLIP", "2"), invariant("KS_VK_INVARIANT", std::nullopt);
    const auto [early_z, loop_form, clipping, invariance] = TranslatorSettings::from_environment();
    EXPECT_EQ((std::array{early_z, loop_form, clipping, invariance}), (std::array{0, 1, 2, 1}));
}

// Unlike the fuzzer, this reaches every row of the decode table in every stage at once.
TEST(ShaderTranslator, SurvivesRandomOperandsOfEveryInstruction) {
    // The seed is fixed and the standard defines this generator's numbers, so a failure comes back
    // on the next run.
    std::mt19937_64 random(1);
    for (const shader::Encoding& row : shader::encodings()) {
        // The quads mode and the declared local and shared memory keep these programs from being
        // refused for the reasons that SaysWhatItRefuses lists, before the operands are looked at.
        for (const char* stage :
             {"vertex", "fragment", "control", "evaluation; .tessellation quads", "compute"}) {
            for (int round = 0; round < 6; ++round) {
                // The AND of two random words sets a bit one time in four, so fewer modifiers come
                // together. The bits under the row's mask are cleared so that the OR with its
                // match below still gives this very instruction.
                const std::uint64_t operands =
                    random() & random() & ~(std::uint64_t{row.mask} << shader::opcode_shift);
                translate(fmt::format("{}; .local 8; .shared 8; .word {:#x}", stage,
                                      std::uint64_t{row.match} << shader::opcode_shift | operands),
                          [&](auto& input) { input.vulkan = round % 2; });
            }
        }
    }
}

}  // namespace
}  // namespace ks::gfx
