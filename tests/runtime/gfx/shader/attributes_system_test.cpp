// Values on their way from vertices through tessellation to pixels, run on software Vulkan.
#include <gtest/gtest.h>

#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

using Colour = std::array<float, 4>;

// A std::string, so that each test can append its own instructions and the closing EXIT with +.
const std::string triangle(covering_triangle);
// What a pixel is expected to hold where no fragment landed. The pictures here expect a fourth
// component of 0 or more wherever something is drawn, so -1 cannot be mistaken for a result.
constexpr Colour undrawn{-1, -1, -1, -1};

// The function gets the pixel's centre, from -1 to 1.
void expect_picture(const Job& job, const std::function<Colour(float x, float y)>& expected) {
    const Outcome outcome = run(job);
    // One counter walks components, then columns, then rows: with four pixels a side, n = 22 is
    // component 2 of pixel (1, 1). The factor 1/2 and the offset 0.75 fit that size, giving
    // centres at -0.75, -0.25, 0.25 and 0.75, and must change with target_side.
    for (unsigned n = 0; n < 4 * target_side * target_side; ++n) {
        const unsigned x = n / 4 % target_side, y = n / 4 / target_side;
        // A failed ASSERT leaves this helper alone, so a caller that loops over several jobs goes
        // on to the next.
        ASSERT_NEAR(outcome.colour(x, y, n % 4), expected(x / 2.f - 0.75f, y / 2.f - 0.75f)[n % 4],
                    1e-3)
            << "pixel " << x << ", " << y << ", component " << n % 4;
    }
}

// After division by w the corners are (-1, -1), (1, -1) and (-1, 0.875). The long edge passes just
// below the diagonal, so pixel centres with x + y = 0 stay undrawn.
TEST(ShaderAttributes, AreInterpolatedByTheirModes) {
    // The last vertex is twice as far away. The driver interpolates linearly only what it does not
    // clip, so the triangle stays inside the target.
    const std::string vertex = R"(.stage vertex
        ALD.128 R0, attr0; I2F R5, R2; AST attr0, R5; AST attr1, R5; AST attr2, R5
        I2F R0, R0; I2F R1, R1; MOV R2, 0; I2F R3, R3; AST.128 position, R0; EXIT)";
    // Attribute 0 is multiplied by R4, the reciprocal of the interpolated position.w, which
    // completes the perspective correction. Attributes 1 and 2 take no such factor.
    const std::string fragment = R"(.stage fragment; .input 1 linear; .input 2 flat
        IPA R4, position.w; MUFU.RCP R4, R4
        IPA R0, attr0, R4; IPA R1, attr1; IPA R2, attr2; IPA.SAT R3, attr5.w, R4; EXIT)";
    const auto adjust = [](mx_stage_input& input) {
        // Bit 0 stands for attribute 0, whose vertices are signed integers; the vertex stage
        // converts them itself with I2F.
        input.attr_int_mask = input.attr_signed_mask = 1;
        // Bit 5 is the attribute that the fragment stage reads although the vertex stage does not
        // write it. Its w is expected to be 1.
        input.link_mask = 1 << 5;
    };
    expect_picture({.stages{vertex, fragment},
                    .adjust = adjust,
                    .vertices{-8u, -8u, -2u, 8, 8, -8u, -2u, 8, -16u, 14, 6, 16},
                    .vertex_format = VK_FORMAT_R32G32B32A32_SINT},
                   [](float x, float y) {
                       // The far vertex's weight on the screen. At y = -0.25 it is 0.4, so the
                       // linear value is -2 + 8 * 0.4 = 1.2, while halving the weight for the
                       // doubled w gives -2 + 8 * 0.2 / 0.8 = 0. The flat value is the -2 that the
                       // first two vertices share.
                       const float t = (y + 1) / 1.875f;
                       const Colour colour{-2 + 8 * (t / 2) / (1 - t / 2), -2 + 8 * t, -2, 1};
                       return x + y < 0 ? colour : undrawn;
                   });
}

TEST(ShaderAttributes, PassThroughTessellation) {
    // Takes x from vertices 0 and 1 and y from vertices 0 and 2, weighted by the tessellation
    // coordinates in R10 and R11. That is a full blend only while vertex 2 shares its x with
    // vertex 0, and vertex 1 its y. The braces receive the attribute's name.
    const std::string blend = R"(
        MOV R12, 1; MOV R13, 2; ALD.64 R0, {0}, RZ; ALD.64 R2, {0}, R12; MOV R4, 2; ALD.64 R4, {0}, R4
        FADD R2, R2, -R0; FADD R5, R5, -R1; FFMA R0, R2, R10, R0; FFMA R1, R5, R11, R1; AST.64 {0}, R0
    )";
    // Each component proves one path: x comes through the control stage's inputs, y has 10 added
    // after ALD.O reads the stage's own output back, and z is the outer level 3 read as a patch
    // value. The fourth stays 0 because the output is declared rgb, whatever R3 holds.
    expect_picture(
        {.stages{triangle + "FMUL R0, R0, 3; AST.64 attr3, R0; EXIT",
                 R"(.stage control; .vertices 3
            S2R R8, INVOCATION_ID; ISBERD R8, R8; ALD.128 R0, position, R8; AST.128 position, R0
            ALD.64 R0, attr3, R8; AST.64 attr1, R0; ALD.O R1, attr1.y, R8; FADD R1, R1, 10; AST attr1.y, R1
            MOV R0, 3.0; MOV R1, R0; MOV R2, R0; AST.P.96 outer, R0; AST.P inner, R0; EXIT)",
                 ".stage evaluation; .tessellation triangles odd cw; ALD.64 R10, tess_coord" +
                     fmt::format(fmt::runtime(blend), "position") +
                     fmt::format(fmt::runtime(blend), "attr1") +
                     "ALD.P R0, outer.y; AST attr1.z, R0; EXIT",
                 ".stage fragment; .output 0 rgb; IPA R0, attr1.x; IPA R1, attr1.y; IPA R2, "
                 "attr1.z; MOV R3, 1.0; EXIT"}},
        [](float x, float y) { return Colour{3 * x, y + 10, 3, 0}; });
}

TEST(ShaderAttributes, ClipDistancesFollowTheirSwitch) {
    // The clip distance equals x, so modes 0 and 1 cut away the left half and mode 2 keeps it. The
    // fragment stage writes nothing, which leaves zeros where it ran.
    for (const int clip : {0, 1, 2}) {
        expect_picture(
            {.stages{triangle + "AST clip.x, R0; AST point_size, R3; AST a[0x300], R0; EXIT",
                     ".stage fragment; EXIT"},
             .settings{.clip = clip, .invariant = 2}},
            [&](float x, float) { return x < 0 && clip != 2 ? undrawn : Colour{}; });
    }
}

TEST(ShaderAttributes, AlphaTestAndScaledPosition) {
    constexpr std::uint32_t greater = 5;
    // The position is scaled by 2 across and 3 down. At x = -0.25 alpha is 4 * 0.75 = 3 and fails
    // the test against 4; at x = 0.25 it is 5 and passes.
    expect_picture(
        {.stages{triangle + "EXIT",
                 ".stage fragment; IPA R0, position.y; IPA R3, position.x; EXIT"},
         .adjust =
             [](mx_stage_input& input) {
                 input.scaled_fragcoord = true;
                 // The hook runs for both stages, but the alpha test belongs to the fragment stage
                 // alone.
                 input.link_mask =
                     input.stage == nvn_shader_stage::fragment ? mx_link_alpha_test : 0;
             },
         .push_constants{greater, U(4), 0, U(2), U(3)}},
        [](float x, float y) { return x < 0 ? undrawn : Colour{6 * (y + 1), 0, 0, 4 * (x + 1)}; });
}

TEST(ShaderAttributes, TheMotionVectorVariantAlsoRunsOnLastFramesConstants) {
    // The vertex code writes no attr1, yet attr1.z is expected to be 0.25: the depth computed
    // again with last frame's value of c[3][0]. Attribute 0 must keep this frame's 0.5 and 7.
    expect_picture(
        {.stages{triangle + "FMUL R2, R3, c[3][0]; AST position.z, R2; MOV R5, c[13][0]; AST "
                            "attr0, R2; AST attr0.y, R5; EXIT",
                 ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr1.z; EXIT"},
         .adjust = [](mx_stage_input& input) { input.prev_cb_mask = 0x4008; },
         .constants{{3, {U(0.5f)}}, {13, {U(7)}}},
         .previous_constants{{3, {U(0.25f)}}}},
        [](float, float) { return Colour{0.5f, 7, 0.25f, 0}; });
}

TEST(ShaderAttributes, EveryBuiltInCompiles) {
    // Compiled but not run: two fragment stages could not share one pipeline, and several
    // registers are read without being set.
    compile({.stages{
        R"(.stage vertex
        ALD.64 R0, instance_id; ALD.O R0, attr2; AST.64 layer, R0; AST a[0x2dc], R0; S2R R0, 0x3c; VOTE.ANY P0, PT; EXIT)",
        R"(.stage control; ALD R0, primitive_id; S2R R0, 0x1d; ALD.O R0, position, R0; EXIT)",
        R"(.stage evaluation; .tessellation isolines even points; ALD R0, primitive_id; AST.96 layer, R0; EXIT)",
        R"(.stage fragment; .output 0 ra; .output 3 g; .writes depth; .writes sample_mask
        ALD.96 R0, primitive_id; IPA R4, point_coord.y; IPA R5, front_facing; IPA R6, clip.z; S2R R7, 0x13; EXIT)",
        R"(.stage fragment; MOV R0, sb0; RED.ADD [R0], R0; SUST.BUFFER R0, R0, i0; SUST.ARRAY_1D R0, R0, i1, s8
        SULD.3D R0, R0, i2, u16; SULD.1D R0, R0, i3, 32; EXIT)"}});
}

}  // namespace
}  // namespace ks::gfx::test
