/*
 * Turns jumps, exits, kills and barriers into GLSL. Unless the program is straight, its code sits
 * in a loop driven by pc: a taken jump stores its target and continues, and pc = 0 means leave. A
 * straight program has no such loop, so it exits by running the epilogue and returning, and kills
 * with discard.
 */
#include "gfx/shader/emit/conditions.h"
#include "gfx/shader/emit/fragment_outputs.h"
#include "gfx/shader/emit/instructions.h"

namespace ks::gfx::shader {
namespace {

constexpr std::uint32_t default_loop_limit = 4096;

std::string_view flow_test(Emitter& e, Instruction i) {
    return condition_code_test(e, i[field::flow_test]);
}

// A graphics stage that loops for ever would hang the host's GPU, so it counts its backward jumps.
void guard_back_jump(Emitter& e) {
    const Program& program = e.program();
    // Compute stages are left uncounted, and so are block-structured programs in which no loop was
    // found.
    if (program.is(Stage::compute) ||
        (e.flow().structure == Structure::blocks && e.flow().loops.empty()))
        return;
    const std::uint32_t limit = program.input().loop_limit;
    e.used().counts_back_jumps = true;
    // A limit of 0 selects the default, and then the spinning flag stays off: it needs an explicit
    // limit and a fragment shader that writes components of output 0.
    e.used().shows_spinning =
        limit != 0 && program.is(Stage::fragment) && program.header().components_of(0) != 0;
    e.mx_append("if (++mx_back > {}u) {{ {}pc = 0u; continue; }} ",
                limit != 0 ? limit : default_loop_limit,
                when(e.used().shows_spinning, "mx_spun = true; "));
}

}  // namespace

void mx_emit_jump(Emitter& e, Instruction i) {
    const std::uint32_t target = e.flow().words[e.word()].target;
    if (target == 0)
        return;
    e.mx_append("if ({}) {{ ", flow_test(e, i));
    // A jump to its own word counts as backward too. The guard goes inside the if, so only taken
    // jumps are counted.
    if (target <= e.word())
        guard_back_jump(e);
    e.mx_append("pc = {}u; continue; }}", target);
}

void mx_emit_brx(Emitter& e, Instruction i) {
    e.mx_append("if ({}) {{ ", flow_test(e, i));
    // The target is known only at run time, so each taken indirect jump is counted as if it went
    // backward.
    guard_back_jump(e);
    // Turns a byte address, relative to the following word, into a word index. At word 5 with
    // 8-byte words, a register of 16 and offset 0 give (48 + 16) >> 3 = 8; as a multiple of 4 that
    // is not an instruction's index, so pc becomes 9.
    e.mx_append("pc = ({}u + {} + {}) >> 3; if ((pc & 3u) == 0u) pc++; continue; }}",
                (e.word() + 1) * word_bytes, e.a(i), literal(i.signed_value(field::jump_offset)));
}

void mx_emit_exit(Emitter& e, Instruction i) {
    if (e.flow().structure == Structure::straight)
        e.mx_append("if ({}) {{ {} return; }}", flow_test(e, i), fragment_epilogue(e));
    else
        e.mx_append("if ({}) {{ pc = 0u; continue; }}", flow_test(e, i));
}

void mx_emit_kil(Emitter& e, Instruction i) {
    if (!e.program().is(Stage::fragment))
        return e.mx_fail("KIL", "KIL outside a fragment shader");
    e.used().kills = true;
    // Inside the pc loop a kill only sets mx_kill, and control goes on to the next statement.
    e.mx_append("if ({}) {};", flow_test(e, i),
                e.flow().structure == Structure::straight ? "discard" : "mx_kill = true");
}

void mx_emit_bar(Emitter& e, Instruction i) {
    const std::uint64_t form = i.word() & field::barrier_form_mask;
    if (!e.program().is(Stage::compute) ||
        (form != field::plain_barrier && form != field::barrier_from_zero_registers))
        return e.fail_form(i);
    // Leaves the current pass with pc already past the barrier, so that resuming doesn't meet it
    // again.
    if (e.flow().structure == Structure::barrier_loop)
        e.mx_append("{{ mx_bar = true; pc = {}u; continue; }}", instruction_from(e.word() + 1));
    else
        e.mx_append("memoryBarrierShared(); memoryBarrierBuffer(); barrier();");
}

}  // namespace ks::gfx::shader
