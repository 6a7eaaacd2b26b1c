/*
 * Writes the inputs and outputs of a stage as GLSL declarations, and the statements that give the
 * outputs their first values. A switch on the stage picks a writer, which joins shared pieces as
 * the usage, the program header and the renderer's input demand. The usage must therefore be
 * complete before a call. The text of write_output_defaults belongs inside a function body, that
 * of write_stage_interface at global scope.
 */
#include <algorithm>

#include "gfx/shader/emit/fragment_outputs.h"
#include "gfx/shader/text/declarations.h"
#include "gfx/shader/text/prelude.h"

namespace ks::gfx::shader {
namespace {

constexpr std::string_view unwritten = "vec4(0.0, 0.0, 0.0, 1.0)";

void write_outputs(Text& out, const Usage& used, std::string_view subscript) {
    for (const unsigned k : set_bits(used.outputs))
        out.line("layout(location = {0}) out vec4 out_attr{0}{1};", k, subscript);
}

// The built-in block has to match what the stage before puts out. A control stage reads the vertex
// stage's block, which has gl_PointSize; an evaluation stage reads gl_out, which has the position
// alone.
void write_patch_inputs(Text& out, const Usage& used, std::string_view more_members) {
    out.line("in gl_PerVertex {{ vec4 gl_Position;{} }} gl_in[gl_MaxPatchVertices];", more_members);
    for (const unsigned k : set_bits(used.inputs))
        out.line("layout(location = {0}) in vec4 in_attr{0}[];", k);
}

void write_rasteriser_block(Text& out, const Program& program, const Usage& used) {
    // Left open until the optional members are in. The clip array reaches to the highest bit used:
    // a mask of 0b100 declares three elements.
    out.add("out gl_PerVertex {{ vec4 gl_Position; float gl_PointSize;");
    if (used.clip_distances != 0 && !program.drops_clip_distances())
        out.add(" float gl_ClipDistance[{}];", std::bit_width(used.clip_distances));
    // Mesa's OpenGL counts these as members of the block, in a vertex stage only.
    if (used.layer_or_viewport && !program.vulkan() && program.is(Stage::vertex))
        out.add(" int gl_Layer; int gl_ViewportIndex;");
    out.line(" }};");
    // An ordinary global in place of the output array, so these distances do not reach the
    // clipper.
    if (used.clip_distances != 0 && program.drops_clip_distances())
        out.line("float mx_clip[8];");
    // Level 1 writes the first qualifier, level 2 both. They follow the block, since GLSL wants a
    // built-in block redeclared before its members are used.
    if (program.vulkan() && program.settings().invariant != 0)
        out.line("invariant gl_Position;");
    if (program.vulkan() && program.settings().invariant > 1)
        out.line("precise gl_Position;");
}

void write_vertex(Text& out, const Program& program, const Usage& used) {
    const mx_stage_input& input = program.input();
    write_rasteriser_block(out, program, used);
    for (const unsigned k : set_bits(used.inputs)) {
        // The signed bit counts only together with the integer bit: neither, or signed alone,
        // gives vec4, integer alone uvec4, both ivec4.
        const std::string_view prefix = has_bit(input.attr_signed_mask, k) ? "i" : "u";
        out.line("layout(location = {0}) in {1}vec4 in_attr{0};", k,
                 when(has_bit(input.attr_int_mask, k), prefix));
    }
    write_outputs(out, used, "");
}

void write_control(Text& out, const Program& program, const Usage& used) {
    out.line("layout(vertices = {}) out;", std::max(1u, program.header().patch_vertices));
    write_patch_inputs(out, used, " float gl_PointSize;");
    out.line("out gl_PerVertex {{ vec4 gl_Position; }} gl_out[];");
    write_outputs(out, used, "[]");
}

// A mode that is neither of the two named here, 0 included, falls to isolines.
std::string_view primitive_name(std::uint32_t mode) {
    switch (mode) {
    case mx_tess_triangles: return "triangles";
    case mx_tess_quads: return "quads";
    default: return "isolines";
    }
}

std::string_view spacing_name(std::uint32_t spacing) {
    switch (spacing) {
    case mx_tess_fractional_even: return "fractional_even_spacing";
    case mx_tess_fractional_odd: return "fractional_odd_spacing";
    default: return "equal_spacing";
    }
}

void write_evaluation(Text& out, const Program& program, const Usage& used) {
    const mx_stage_input& input = program.input();
    out.line("layout({}, {}, {}{}) in;", primitive_name(input.tess_mode),
             spacing_name(input.tess_spacing),
             input.tess_winding == mx_tess_clockwise ? "cw" : "ccw",
             when(input.tess_point_mode, ", point_mode"));
    write_patch_inputs(out, used, "");
    write_rasteriser_block(out, program, used);
    write_outputs(out, used, "");
}

void write_fragment(Text& out, const Program& program, const Usage& used) {
    for (const unsigned k : set_bits(used.inputs)) {
        const Interpolation mode = program.header().interpolation(k);
        out.line("layout(location = {0}) {1}{2}in vec4 in_attr{0};", k,
                 when(mode == Interpolation::flat, "flat "),
                 when(mode == Interpolation::screen_linear, "noperspective "));
    }
    // The header decides here, not the usage: a target with no components gets no variable.
    for (unsigned k = 0; k < colour_output_count; ++k) {
        if (program.header().components_of(k) != 0)
            out.line("layout(location = {0}) out vec4 frag{0};", k);
    }
    if (alpha_test_of(program) == AlphaTest::in_text) {
        // The uniform has to stand before the function that reads it.
        if (!program.vulkan())
            out.line("layout(location = 0) uniform uvec2 mx_alpha;");
        out.verbatim(glsl::alpha_test);
    }
    if (declares_early_tests(program, used))
        out.line("layout(early_fragment_tests) in;");
}

void write_compute(Text& out, const Program& program, const Usage& used) {
    const mx_stage_input& input = program.input();
    out.line("layout(local_size_x = {}, local_size_y = {}, local_size_z = {}) in;",
             std::max(1u, input.local_size_x), std::max(1u, input.local_size_y),
             std::max(1u, input.local_size_z));
    if (used.shared_memory)
        out.line("shared uint smem[{}];", program.shared_words());
}

}  // namespace

void write_stage_interface(Text& out, const Program& program, const Usage& used) {
    switch (program.input().stage) {
    case Stage::vertex: return write_vertex(out, program, used);
    case Stage::tess_control: return write_control(out, program, used);
    case Stage::tess_evaluation: return write_evaluation(out, program, used);
    case Stage::fragment: return write_fragment(out, program, used);
    default: return write_compute(out, program, used);
    }
}

void write_output_defaults(Text& out, const Program& program, const Usage& used) {
    // Paths that do not write an output then still leave a defined value. In the motion-vector
    // variant both runs start from these.
    if (program.is(Stage::vertex) || program.is(Stage::tess_evaluation))
        out.line(" gl_Position = {};", unwritten);
    if (program.is_vulkan(Stage::vertex))
        out.line(" gl_PointSize = mx_point_size;");
    // Clears up to the highest bit used, gaps included: 0b101 clears elements 0, 1 and 2, the
    // whole declared array.
    if (program.vulkan() && program.settings().clip == 1) {
        for (unsigned k = 0; used.clip_distances >> k != 0; ++k)
            out.line(" gl_ClipDistance[{}] = 0.0;", k);
    }
    // A control invocation may write only its own vertex's element.
    for (const unsigned k : set_bits(used.outputs))
        out.line(" out_attr{}{} = {};", k,
                 when(program.is(Stage::tess_control), "[gl_InvocationID]"), unwritten);
}

// A stage that writes memory would otherwise run for hidden fragments too.
bool declares_early_tests(const Program& program, const Usage& used) {
    // Early tests settle depth before the body runs, which does not suit a body that can discard
    // the fragment or set its depth or sample mask. An alpha test kept in the text rules them out
    // for the same reason.
    const ProgramHeader& header = program.header();
    return program.is_vulkan(Stage::fragment) && program.settings().early_z != 0 &&
           (program.input().link_mask & mx_link_alpha_test) == 0 && !used.kills &&
           !header.writes_depth && !header.writes_sample_mask && used.writes_memory();
}

}  // namespace ks::gfx::shader
