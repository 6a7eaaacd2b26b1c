/*
 * Builds a small fragment shader from string pieces, runs patch_tone_map over it, and compares the
 * result with a text put together from the same pieces. One test expects the whole patched text,
 * character for character, and then a few marks of the sRGB form; the other spoils one piece per
 * row and expects a refusal with the text untouched. The pieces are matched by their exact
 * spelling, so changing one here means changing what the patch looks for as well. The input and
 * both patched outputs also go through the real compiler.
 */
#include "gfx/vulkan/stages/tone_map_patch.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/stages/shader_compiler.h"
#include "tests/support/places.h"

namespace ks::gfx::vk {
namespace {

// A tone map as the translation writes it: the shoulder's three thresholds, the grain's constant,
// and the three channels scaled by it and clamped.
const std::string head =
    "#version 460\n#define F(x) uintBitsToFloat(x)\n#define U(x) floatBitsToUint(x)\n"
    "layout(location = 0) out vec4 frag0;\n"
    "layout(std430, set = 0, binding = 0) readonly buffer Constants { uint c4[]; };\n";
// The sum brings c4[16u], c4[17u] and c4[21u] into the text. The curve in the patched function
// reads the same three as W, k and part of Sh, and the "no c4[21u]" row spoils the last of them
// here.
const std::string body_start =
    "    uint r0 = 0u, r1 = 0u, r2 = 0u, r3 = 0u, r4 = 0u, r5 = 0u, r6 = 0u;\n"
    "    r1 = U(F(c4[16u]) + F(c4[17u]) + F(c4[21u]));\n";
// The right-hand side, c4[20u], is the same in all three thresholds and becomes x0 in the patched
// function; the left-hand register is the one noted in mx_hdr_x just before the line.
const std::string threshold_1 =
    "    { uint res = (((F(r1)) >= (F(c4[20u]))) ? 0xffffffffu : 0u); r4 = res; }\n";
const std::string threshold_2 =
    "    { uint res = (((F(r2)) >= (F(c4[20u]))) ? 0xffffffffu : 0u); r5 = res; }\n";
const std::string threshold_3 =
    "    { uint res = (((F(r3)) >= (F(c4[20u]))) ? 0xffffffffu : 0u); r6 = res; }\n";
const std::string grain = "    r0 = U((F(c4[13u])));\n";
// The channel number is also the register number: clamp(2) multiplies r2 by r0 and writes the
// clamped product back to r2. The factor r0 is the register that `grain` sets, which ties the
// clamps to it.
std::string clamp(int channel) {
    return "    { float f = (F(r" + std::to_string(channel) +
           ")) * (F(r0)); f = clamp(f, 0.0, 1.0); r" + std::to_string(channel) + " = U(f); }\n";
}
// Carries the closing brace of main, so it has to be the last piece.
const std::string colour = "    frag0 = vec4(F(r1), F(r2), F(r3), 1.0);\n}\n";

std::string tone_map() {
    return head + "void main() {\n" + body_start + threshold_1 + threshold_2 + threshold_3 + grain +
           clamp(1) + clamp(2) + clamp(3) + colour;
}

// The library is loaded once, on the first call, and shared by both tests. When it can't be loaded
// the answer is false, so the compile checks fail instead of being passed over.
bool compiles(const std::string& glsl) {
    static const auto compiler =
        ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    return compiler && (*compiler)->compile(CompileStage::fragment, glsl).has_value();
}

// The peak 2.5 (2 and four eighths): the function before main, the brightest values noted before
// each threshold and each clamp, and the colour taken through it.
TEST(ToneMapPatch, TheColourGoesThroughTheCurvePastWhite) {
    // Compiling the unpatched text first means that a later compile failure comes from what the
    // patch put in.
    ASSERT_TRUE(compiles(tone_map()));
    std::string glsl = tone_map();
    // The shift binds tighter than the bar, so the argument is 16 | 4 = 20: the whole part 2 above
    // the low three bits and 4 eighths in them. It shows up in the text as "T = 2.500 * W".
    ASSERT_TRUE(patch_tone_map(glsl, 2 << 3 | 4));
    // Replacing zero characters inserts the note in front of the clamp. The register is written
    // only at the end of that line, so F(r) there is still the value before scaling and clamping.
    const auto y = [](int channel) {
        std::string line = clamp(channel);
        return line.replace(line.find("f = clamp("), 0,
                            "mx_hdr_y = max(mx_hdr_y, F(r" + std::to_string(channel) + ")); ");
    };
    // The new function stands between the head and main because it uses F and c4, which the head
    // declares, and GLSL needs a function declared before its call. The colour is changed after
    // frag0 is written, when all six notes have been taken.
    const std::string expected =
        head +
        "float mx_hdr_x = 0.0, mx_hdr_y = 0.0;\nvec3 mx_hdr_out(vec3 c) {\n"
        "  float W = F(c4[16u]), x0 = F(c4[20u]), k = F(c4[17u]), T = 2.500 * W, Sh = T - (W - "
        "F(c4[21u]));\n"
        "  if (!(mx_hdr_x > x0 && mx_hdr_y > 1e-4 && k > 0.0 && Sh > 0.0)) return c;\n"
        "  float g = max((T - Sh * exp((x0 - mx_hdr_x) * k / Sh)) / mx_hdr_y, 1.0);\n"
        "  return c * pow(g, 1.0 / 2.2);\n}\n"
        "void main() {\n" +
        body_start + "mx_hdr_x = max(mx_hdr_x, F(r1));\n" + threshold_1 +
        "mx_hdr_x = max(mx_hdr_x, F(r2));\n" + threshold_2 + "mx_hdr_x = max(mx_hdr_x, F(r3));\n" +
        threshold_3 + grain + y(1) + y(2) + y(3) +
        "    frag0 = vec4(F(r1), F(r2), F(r3), 1.0); frag0.rgb = mx_hdr_out(frag0.rgb);\n}\n";
    EXPECT_EQ(glsl, expected);
    EXPECT_TRUE(compiles(glsl));

    std::string srgb = tone_map();
    // Here the low three bits are zero, so 4 << 3 gives exactly 4.000. The flag swaps the plain
    // 1/2.2 power for a form with the sRGB curve's switch-over at 0.0031308.
    ASSERT_TRUE(patch_tone_map(srgb, tone_map_srgb | 4 << 3));
    EXPECT_TRUE(srgb.contains("T = 4.000 * W"));
    EXPECT_TRUE(srgb.contains("greaterThan(l, vec3(0.0031308))"));
    EXPECT_TRUE(compiles(srgb));
}

// Without any one piece the text stays as it is.
TEST(ToneMapPatch, ATextWithoutAPieceStaysAsItIs) {
    // Only the first occurrence is replaced, and the piece must be there: with find giving npos,
    // replace would throw.
    const auto without = [](std::string text, const std::string& piece, const std::string& by) {
        return text.replace(text.find(piece), piece.size(), by);
    };
    const std::string other_threshold =
        "    { uint res = (((F(r2)) >= (F(c4[22u]))) ? 0xffffffffu : 0u); r5 = res; }\n";
    // Each text differs from a patchable one in one respect. "no main" only loses a space and is
    // still valid GLSL, yet it is refused, and both two and four thresholds are refused where
    // three are accepted.
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"no grain", without(tone_map(), "(F(c4[13u]))", "(F(c4[12u]))")},
        {"no main", without(tone_map(), "void main() {", "void main(){")},
        {"no colour", without(tone_map(), " frag0 = vec4(", " frag0 = (")},
        {"no c4[21u]", without(tone_map(), "c4[21u]", "c4[22u]")},
        {"two thresholds", without(tone_map(), threshold_2, other_threshold)},
        {"four thresholds", without(tone_map(), threshold_3, threshold_3 + threshold_3)},
        {"a clamp of another shape",
         without(tone_map(), clamp(2), "    f = clamp(f, 0.0, 2.0);\n")},
        {"no register shared",
         without(without(tone_map(), clamp(2),
                         "    { float f = (F(r2)) * (F(r6)); f = clamp(f, 0.0, "
                         "1.0); r2 = U(f); }\n"),
                 "", "")},
        {"the colour before the last clamp",
         without(tone_map(), clamp(3) + colour,
                 "    frag0 = vec4(F(r1), F(r2), F(r3), 1.0);\n" + clamp(3) + "}\n")},
    };
    for (const auto& row : rows) {
        std::string glsl = row.text;
        EXPECT_FALSE(patch_tone_map(glsl, 2 << 3)) << row.name;
        // The patch edits its argument in place, so this catches an edit begun before a missing
        // piece was noticed.
        EXPECT_EQ(glsl, row.text) << row.name;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
