// decode/ knows the instruction words, flow/ finds the blocks, emit/ writes a statement for each
// instruction, and text/ writes all that stands around those.
#include "gfx/shader/translator.h"

#include "base/env.h"
#include "gfx/shader/emit/fragment_outputs.h"
#include "gfx/shader/text/declarations.h"
#include "gfx/shader/text/main_function.h"
#include "gfx/shader/text/motion_vectors.h"

namespace ks::gfx {
namespace {

using namespace shader;

// The result alpha_test_outside covers two cases: early tests declared on a stage whose alpha test
// is not no_colour, and an alpha test left out without them.
EarlyTests early_tests_of(const Program& program, const Usage& used) {
    const AlphaTest alpha = alpha_test_of(program);
    if (declares_early_tests(program, used))
        return alpha == AlphaTest::no_colour ? EarlyTests::declared
                                             : EarlyTests::alpha_test_outside;
    return alpha == AlphaTest::left_out ? EarlyTests::alpha_test_outside : EarlyTests::none;
}

// The body is built first, as a string of its own, since the motion-vector variant needs it twice.
// It already ends with the closing brace, so the plain branch adds just the opening line of main.
std::string whole_text(Emitter& e, MotionVectors motion) {
    Text body;
    write_output_defaults(body, e.program(), e.used());
    write_body_head(body, e.program(), e.flow(), e.used());
    body.verbatim(e.body().str());

    Text text;
    write_declarations(text, e.program(), e.flow(), e.used());
    if (motion.buffers != 0) {
        write_motion_vector_main(text, e.program(), motion, body.str());
    } else {
        text.line("void main() {{");
        text.verbatim(body.str());
    }
    return std::move(text).str();
}

Refusable<mx_stage_output> translate(const Program& program) {
    const Refusable<ControlFlow> flow = analyse_control_flow(program);
    if (!flow)
        return std::unexpected(flow.error());
    Emitter emitter(program, *flow);
    Usage& used = emitter.used();
    // Set before the body is emitted, so linked outputs that the stage never writes still get a
    // declaration and a default, and the motion vector keeps off their locations.
    if (program.is(Stage::vertex) || program.tessellates())
        used.outputs = program.input().link_mask;
    const BodyCounts counts = emit_body(emitter);
    // A failure stops emit_body part way, so the unfinished body is dropped here, before a text is
    // put together.
    if (emitter.failure())
        return std::unexpected(*emitter.failure());

    // Needs the usage as the whole body left it: outputs, constant buffers and memory writes.
    const MotionVectors motion = plan_motion_vectors(program, used);
    // The masks come from the same usage as the declarations, so they agree with the text.
    return mx_stage_output{
        .glsl = whole_text(emitter, motion),
        .cb_mask = used.constant_buffers,
        .in_attr_mask = used.inputs,
        .out_attr_mask = used.outputs,
        .tex_unit_mask = used.texture_units,
        .sb_mask = used.storage_buffers,
        .sb_write_mask = used.stores_global ? used.storage_buffers : 0,
        .img_mask = used.images(),
        .img_read_mask = used.images_read,
        .img_write_mask = used.images_written,
        .img_format = used.image_formats,
        .img_dim = used.image_dimensions,
        .aux_mask = program.is(Stage::vertex) ? used.inputs : used.texture_units,
        .instr_count = counts.instructions,
        .block_count = counts.blocks,
        .alpha_test = alpha_test_of(program) == AlphaTest::in_text,
        .tex_bindings = used.samplers,
        .prev_cb_used = motion.buffers,
        .prev_location = motion.location,
        .early_tests = early_tests_of(program, used),
        .scaled_position = used.scaled_position,
        .scaled_fetch = used.scaled_fetch,
    };
}

}  // namespace

TranslatorSettings TranslatorSettings::from_environment() {
    // Starts from the defaults, which stay wherever a variable gives no integer: with only
    // KS_VK_CLIP=1 set, the result is early_z 2, loops 2, clip 1, invariant 1.
    TranslatorSettings settings;
    settings.early_z = env::integer("KS_VK_EARLYZ").value_or(settings.early_z);
    settings.loops = env::integer("KS_MX_LOOPS").value_or(settings.loops);
    settings.clip = env::integer("KS_VK_CLIP").value_or(settings.clip);
    settings.invariant = env::integer("KS_VK_INVARIANT").value_or(settings.invariant);
    return settings;
}

const TranslatorSettings& TranslatorSettings::current() {
    // A local static is initialised once even when threads race to it; later changes to the
    // environment have no effect.
    static const TranslatorSettings settings = from_environment();
    return settings;
}

bool mx_translate_stage(const mx_stage_input& input, mx_stage_output& output,
                        const TranslatorSettings& settings) {
    const Refusable<Program> program = Program::decode(input, settings);
    // A decoding error and a translation error end up in the same result, so one check handles
    // both.
    Refusable<mx_stage_output> result =
        program ? translate(*program) : std::unexpected(program.error());
    if (!result) {
        // Replaces the whole struct, so the text and masks of an earlier translation do not
        // survive a failure.
        output = {.fail_detail = result.error().detail, .fail_construct = result.error().construct};
        return false;
    }
    output = *std::move(result);
    return true;
}

}  // namespace ks::gfx
