/*
 * Builds the statements that copy a fragment program's final registers to its outputs, and decides
 * whether the alpha test is part of them. The text is returned, not appended, but the registers it
 * reads are still recorded in the emitter.
 */
#include "gfx/shader/emit/fragment_outputs.h"

namespace ks::gfx::shader {

AlphaTest alpha_test_of(const Program& program) {
    if (!program.is(Stage::fragment) || program.header().components_of(0) == 0)
        return AlphaTest::no_colour;
    const bool asked_for = (program.input().link_mask & mx_link_alpha_test) != 0;
    if (program.vulkan() && program.settings().early_z >= 2 && !asked_for)
        return AlphaTest::left_out;
    return AlphaTest::in_text;
}

std::string fragment_epilogue(Emitter& e) {
    const Program& program = e.program();
    if (!program.is(Stage::fragment))
        return {};
    const ProgramHeader& header = program.header();

    Text text;
    // A written output takes four registers even if it has fewer components, and an unwritten one
    // takes none. If outputs 0 and 1 are written, they start at r0 and r4, the sample mask is r8
    // and the depth r9.
    unsigned next = 0;
    for (unsigned output = 0; output < colour_output_count; ++output) {
        const unsigned components = header.components_of(output);
        if (components == 0)
            continue;
        const auto value = [&](unsigned k) {
            return has_bit(components, k) ? e.float_reg(next + k) : "0.0";
        };
        text.add("frag{} = vec4({}, {}, {}, {}); ", output, value(0), value(1), value(2), value(3));
        next += 4;
        if (output == 0 && alpha_test_of(program) == AlphaTest::in_text)
            text.add("if (!mx_alpha_ok(frag0.a)) discard; ");
    }
    if (header.writes_sample_mask)
        text.add("gl_SampleMask[0] = {}; ", e.int_reg(next));
    // The depth keeps its place after the sample mask even when no mask is written.
    if (header.writes_depth)
        text.add("gl_FragDepth = {}; ", e.float_reg(next + 1));
    if (program.input().frag_debug && header.components_of(0) != 0)
        text.add("{} ", paint_magenta);
    return std::move(text).str();
}

}  // namespace ks::gfx::shader
