/*
 * Turns attribute loads, attribute stores and fragment interpolation into GLSL text. The emitters
 * at the end check the instruction's form and stage, then map byte addresses to GLSL names through
 * the helpers above them. Reads come back as expressions for the caller to place, while stores
 * append their own statements. On the way the helpers mark in e.used() which generic inputs,
 * outputs and clip distances the text names, so a new path that builds such a name itself must set
 * the mark too. An address or mode without a mapping ends in mx_fail.
 */
#include "gfx/shader/decode/attributes.h"
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

using namespace attribute;

// A row that gives no in_vulkan gets the text of value, which works because value is declared, and
// so initialised, first.
struct BuiltInInput {
    unsigned address;
    Stage stage;
    std::string_view value;
    std::string_view in_vulkan = value;
};

// Address and stage together are the key, so one address may have a row for several stages. The
// instance row differs by API because gl_InstanceIndex counts from the base instance and
// gl_InstanceID from zero; the subtraction makes both agree.
constexpr BuiltInInput built_in_inputs[] = {
    {primitive_id, Stage::tess_control, "uint(gl_PrimitiveID)"},
    {primitive_id, Stage::tess_evaluation, "uint(gl_PrimitiveID)"},
    {primitive_id, Stage::fragment, "uint(gl_PrimitiveID)"},
    {layer, Stage::fragment, "uint(gl_Layer)"},
    {viewport_index, Stage::fragment, "uint(gl_ViewportIndex)"},
    {point_coordinate.start, Stage::fragment, "U(gl_PointCoord[0])"},
    {point_coordinate.start + 4, Stage::fragment, "U(gl_PointCoord[1])",
     "U(1.0 - gl_PointCoord[1])"},
    {tess_coordinate.start, Stage::tess_evaluation, "U(gl_TessCoord[0])"},
    {tess_coordinate.start + 4, Stage::tess_evaluation, "U(gl_TessCoord[1])"},
    {instance_id, Stage::vertex, "uint(gl_InstanceID)", "uint(gl_InstanceIndex - gl_BaseInstance)"},
    {vertex_id, Stage::vertex, "uint(gl_VertexID)", "uint(gl_VertexIndex)"},
    {front_facing, Stage::fragment, "(gl_FrontFacing ? 0xffffffffu : 0u)"},
    {base_instance, Stage::vertex, "uint(gl_BaseInstance)"},
    {base_vertex, Stage::vertex, "uint(gl_BaseVertex)"},
    {draw_id, Stage::vertex, "uint(gl_DrawID)"},
};

// Below, `vertex` is the subscript of per-vertex arrays, such as "[r5]"; empty without
// tessellation.

std::string read_generic(Emitter& e, unsigned address, std::string_view vertex) {
    const unsigned number = generic_number(address);
    // The mask has one bit per attribute, so the number must stay below 32.
    e.used().inputs |= 1u << number;
    // An integer attribute already arrives as a whole number and takes a plain uint(), while U()
    // is for float inputs. With bit 3 set in attr_int_mask, component 1 of attribute 3 reads as
    // uint(in_attr3[1]).
    const bool integer =
        e.program().is(Stage::vertex) && has_bit(e.program().input().attr_int_mask, number);
    return fmt::format("{}(in_attr{}{}[{}])", integer ? "uint" : "U", number, vertex,
                       component(address));
}

std::string read_fragment_position(Emitter& e, unsigned axis) {
    constexpr std::string_view scales[] = {" * mx_fcs", " * mx_fcs_y"};
    // Only x and y have a scale. The size test has to come first, since z and w would index past
    // the end of scales.
    if (axis >= std::size(scales) || !e.program().is_scaled())
        return fmt::format("U(gl_FragCoord[{}])", axis);
    e.used().scaled_position = true;
    return fmt::format("U(gl_FragCoord[{}]{})", axis, scales[axis]);
}

std::string read_input(Emitter& e, unsigned address, std::string_view vertex) {
    const Program& program = e.program();
    // The tests go from address ranges to the table of single addresses. A compute stage passes
    // none of them and has no row in the table, so a read there ends in the failure below.
    if (generic.holds(address) && !program.is(Stage::compute))
        return read_generic(e, address, vertex);
    if (position.holds(address) && program.tessellates())
        return fmt::format("U(gl_in{}.gl_Position[{}])", vertex, component(address));
    if (position.holds(address) && program.is(Stage::fragment))
        return read_fragment_position(e, component(address));
    if (clip_distances.holds(address) && program.is(Stage::fragment))
        return fmt::format("U(gl_ClipDistance[{}])", clip_distances.index_of(address));
    for (const BuiltInInput& input : built_in_inputs) {
        if (input.address == address && program.is(input.stage))
            return std::string(program.vulkan() ? input.in_vulkan : input.value);
    }
    e.mx_fail("attribute read", "read of attribute 0x{:x} in stage {}", address,
              program.stage_number());
    // The caller still pastes the result into a statement, so a failed read yields a valid
    // expression.
    return "0u";
}

// The float that holds a component of the position or of a generic output; else empty.
std::string vertex_output(Emitter& e, unsigned address, std::string_view vertex) {
    // Without a subscript the position is the stage's own gl_Position; with one it is an element
    // of gl_out, which a control stage uses for its own and its neighbours' vertices.
    if (position.holds(address) && vertex.empty())
        return fmt::format("gl_Position[{}]", component(address));
    if (position.holds(address))
        return fmt::format("gl_out{}.gl_Position[{}]", vertex, component(address));
    if (!generic.holds(address))
        return {};
    // Reading an output back sets this bit just as a store does.
    e.used().outputs |= 1u << generic_number(address);
    return fmt::format("out_attr{}{}[{}]", generic_number(address), vertex, component(address));
}

// Tessellation levels belong to the whole patch, so the names carry no vertex subscript. An empty
// result means that the failure has been reported.
std::string patch_attribute(Emitter& e, unsigned address) {
    if (outer_levels.holds(address))
        return fmt::format("gl_TessLevelOuter[{}]", outer_levels.index_of(address));
    if (inner_levels.holds(address))
        return fmt::format("gl_TessLevelInner[{}]", inner_levels.index_of(address));
    e.mx_fail("patch attribute", "generic patch attribute {}",
              (address - first_generic_of_patch) / 4);
    return {};
}

std::string load_component(Emitter& e, Instruction i, unsigned address, std::string_view vertex) {
    const Program& program = e.program();
    // The patch bit is tested before the output bit, because patch names come from a different
    // address map than per-vertex ones.
    if (program.tessellates() && i.has(field::attribute::patch))
        return fmt::format("U({})", patch_attribute(e, address));
    // A control stage may read back whatever vertex_output can name, a vertex stage its generic
    // outputs. Elsewhere the output bit has no effect and the address is read as an input.
    const bool reads_back =
        program.is(Stage::tess_control) || (program.is(Stage::vertex) && generic.holds(address));
    if (!reads_back || !i.has(field::attribute::output))
        return read_input(e, address, vertex);
    const std::string output = vertex_output(e, address, vertex);
    if (output.empty())
        e.mx_fail("ALD.O", "read of output 0x{:x}", address);
    return fmt::format("U({})", output);
}

void store_point_size(Emitter& e, std::string_view value) {
    if (e.program().is(Stage::vertex))
        e.mx_append(" {} = F({});", e.program().vulkan() ? "mx_psize" : "gl_PointSize", value);
    else
        e.mx_append(" /* point size 0x6c ignored (no point mode) */");
}

// From the last stage in front of the rasteriser.
void store_rasterised(Emitter& e, unsigned address, std::string_view value) {
    // The empty subscript selects gl_Position itself and plain out_attr names. An empty answer
    // means that the address is neither position nor generic, and the branches below try the rest.
    if (const std::string output = vertex_output(e, address, ""); !output.empty()) {
        e.mx_append(" {} = F({});", output, value);
    } else if (address == layer || address == viewport_index) {
        e.used().layer_or_viewport = true;
        e.mx_append(" {} = int({});", address == layer ? "gl_Layer" : "gl_ViewportIndex", value);
    } else if (address == point_size) {
        store_point_size(e, value);
    } else if (clip_distances.holds(address)) {
        const unsigned k = clip_distances.index_of(address);
        // The bit is set whichever array receives the value, so the mask tells which distances the
        // shader writes even when they go to mx_clip.
        e.used().clip_distances |= 1u << k;
        e.mx_append(" {}[{}] = F({});",
                    e.program().drops_clip_distances() ? "mx_clip" : "gl_ClipDistance", k, value);
    } else if (legacy_colours.holds(address) || address == legacy_fog ||
               legacy_texture_coordinates.holds(address)) {
        e.mx_append(" /* legacy output 0x{:x} ignored */", address);
    } else {
        e.mx_fail("attribute store", "store to attribute 0x{:x}", address);
    }
}

void store_from_control(Emitter& e, Instruction i, unsigned address, std::string_view value) {
    // GLSL lets a control stage write per-vertex outputs only at its own gl_InvocationID, so the
    // subscript is fixed here and not taken from the instruction.
    const std::string output = i.has(field::attribute::patch)
                                   ? patch_attribute(e, address)
                                   : vertex_output(e, address, "[gl_InvocationID]");
    if (output.empty())
        e.mx_fail("attribute store", "tessellation control store to attribute 0x{:x}", address);
    e.mx_append(" {} = F({});", output, value);
}

// A generic input at the centroid or at an offset from the centre, which register C holds as two
// signed 16-bit fixed-point numbers with 12 fraction bits, x below y. Other inputs are read at the
// centre whatever the mode asks.
std::string interpolated_input(Emitter& e, Instruction i, unsigned address) {
    const unsigned mode = i[field::ipa::sample_mode];
    if (mode == field::ipa::centre || !generic.holds(address))
        return read_input(e, address, "");
    if (mode != field::ipa::centroid && mode != field::ipa::at_offset) {
        e.mx_fail("IPA", "IPA sample mode {}", mode);
        return "0u";
    }
    // This path does not go through read_generic, so it marks the input as used itself. The
    // functions below take the whole attribute, and the component is picked from their result.
    const unsigned number = generic_number(address);
    e.used().inputs |= 1u << number;
    if (mode == field::ipa::centroid)
        return fmt::format("U(interpolateAtCentroid(in_attr{})[{}])", number, component(address));
    // A register of 0xf8000800 has 0x0800 = 2048 in its low half and 0xf800 = -2048 in its high
    // half; divided by 4096 they give the offset (0.5, -0.5). The int() casts make bitfieldExtract
    // extend the sign.
    const std::string offset = e.c(i);
    return fmt::format(
        "U(interpolateAtOffset(in_attr{}, vec2(float(bitfieldExtract(int({}), 0, "
        "16)), float(bitfieldExtract(int({}), 16, 16))) / 4096.0)[{}])",
        number, offset, offset, component(address));
}

}  // namespace

void mx_emit_ald(Emitter& e, Instruction i) {
    if (i[field::a] != zero_register)
        return e.mx_fail("ALD.indexed", "indexed attribute load");
    const unsigned first = i[field::dest];
    // Counts the words after the first, so 0 loads one component and 3 loads four.
    const unsigned extra = i[field::attribute::extra_words];

    std::string vertex;
    if (e.program().tessellates()) {
        vertex = fmt::format("[{}]", e.c(i));
        // The unsigned difference covers both ends of the range. With first 4 and extra 3 the load
        // writes r4 to r7: index r5 gives 1 < 3 and is copied, r3 wraps to a huge number and is
        // not. r7 gives 3 and needs no copy, since the last write has read it already.
        if (i[field::c] - first < extra) {  // the load overwrites its own index on the way
            e.mx_append("uint vx = {};", e.c(i));
            vertex = "[vx]";
        }
    }
    for (unsigned k = 0; k <= extra; ++k) {
        const std::string value =
            load_component(e, i, i[field::attribute::address] + 4 * k, vertex);
        // A load into the zero register writes nothing, yet load_component has run, so its marks
        // and failures stand.
        if (first != zero_register)
            e.mx_append(" {} = {};", e.target(first + k), value);
    }
}

// The register field named dest holds the first source here. Control stages store to their own
// vertex or to the patch; vertex and evaluation stages share store_rasterised.
void mx_emit_ast(Emitter& e, Instruction i) {
    const Program& program = e.program();
    if (i[field::a] != zero_register)
        return e.mx_fail("AST.indexed", "indexed attribute store");
    if (i.has(field::attribute::patch) && !program.is(Stage::tess_control))
        return e.mx_fail("AST.P", "patch attribute store in stage {}", program.stage_number());
    if (!program.is(Stage::vertex) && !program.tessellates())
        return e.mx_fail("attribute store", "attribute store in stage {}", program.stage_number());

    for (unsigned k = 0; k <= i[field::attribute::extra_words]; ++k) {
        const unsigned address = i[field::attribute::address] + 4 * k;
        const std::string value = e.reg(i[field::dest] + k);
        if (program.is(Stage::tess_control))
            store_from_control(e, i, address, value);
        else
            store_rasterised(e, address, value);
    }
}

void mx_emit_ipa(Emitter& e, Instruction i) {
    if (!e.program().is(Stage::fragment))
        return e.mx_fail("IPA", "IPA outside a fragment shader");
    if (i.has(field::ipa::indexed) && i[field::a] != zero_register)
        return e.mx_fail("IPA.IDX", "indexed IPA");

    // The field counts words, while the helpers and the address constants work in bytes: word 0x20
    // is address 0x80.
    const unsigned address = 4 * i[field::ipa::word];
    e.mx_append("float f = F({});", interpolated_input(e, i, address));

    // The hardware leaves it to the shader to finish the perspective correction; GLSL has done it.
    if (generic.holds(address)) {
        const Interpolation mode = e.program().header().interpolation(generic_number(address));
        // An attribute whose header modes are all zero counts as perspective. gl_FragCoord.w is
        // 1/w, so a value of 6 at w = 2 becomes 3, and a multiplication by w in the shader's own
        // code brings back 6.
        if (mode == Interpolation::unset || mode == Interpolation::perspective)
            e.mx_append(" f *= gl_FragCoord.w;");
    }
    // The multiplication by B comes after the division by w, which it may be there to undo, and
    // before the saturation in finish_float, which must see the final product.
    if (i[field::ipa::mode] == field::ipa::multiply)
        e.mx_append(" f *= F({});", e.b(i));
    finish_float(e, i, {.saturate = field::ipa::saturate});
}

}  // namespace ks::gfx::shader
