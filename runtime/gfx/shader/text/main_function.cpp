/*
 * Writes `main`: the variables and the loop around the blocks in its head, then the translated
 * instructions, then the closing part that writes the outputs. The variable `pc` links the blocks;
 * a block sets it to the next one's word, and 0 means that the stage is done. Head and body are
 * written separately, and the body must be emitted first, since the head declares what the body
 * used. The braces that the head opens are closed when the chain of blocks finishes, so both have
 * to agree on the structure.
 */
#include "gfx/shader/text/main_function.h"

#include <algorithm>
#include <utility>

#include "gfx/shader/emit/fragment_outputs.h"
#include "gfx/shader/emit/instructions.h"
#include "gfx/shader/text/prelude.h"

namespace ks::gfx::shader {
namespace {

// The first 32 shuffled registers are exchanged only when some invocation's next block needs them.
std::uint32_t quad_register_bit(const ControlFlow& flow, unsigned number) {
    // The register's place in the list picks its bit: slot 5 gives 0x20. From slot 32 on the
    // result is 0, which tells the callers that the register has no bit and is exchanged on each
    // turn.
    const auto slot = std::ranges::find(flow.quad_registers, number) - flow.quad_registers.begin();
    return slot < 32 ? 1u << slot : 0;
}

// Writes the text between blocks. begin_block must be called for the labels in ascending order,
// and finish once after the last instruction.
class BlockChain {
public:
    BlockChain(Text& out, const ControlFlow& flow) : out_(out), flow_(flow) {}

    void begin_block(std::uint32_t label) {
        if (flow_.structure == Structure::blocks)
            return begin_guarded_block(label);
        // Back to the top of the loop, where the quad exchanges its values.
        if (label != entry_word && flow_.quad_blocks.contains(label))
            out_.line("{{ pc = {}u; continue; }}", label);
        // Without a jump, a block simply falls through into the next case.
        out_.line("case {}u:", label);
    }

    void finish() {
        if (flow_.structure == Structure::blocks)
            return end_guarded_block(0, flow_.words.size());
        // Falling out of the last block ends up here as well, and pc = 0 ends the loop.
        out_.line(" default: pc = 0u; continue;");
        // Closes the switch and the while, and for barriers also the for loop around them.
        out_.line(" }} }}{}", when(flow_.structure == Structure::barrier_loop, " }"));
    }

private:
    void begin_guarded_block(std::uint32_t label) {
        // The previous block has to be closed before a loop opens, or the loop would begin inside
        // it. The entry has no block before it.
        if (label != entry_word)
            end_guarded_block(label, label);
        // Several loops may start at one label, and they open outermost first. The index only
        // moves forward, which is why the labels must ascend.
        for (; next_loop_ < flow_.loops.size() && flow_.loops[next_loop_].start == label;
             ++next_loop_) {
            open_loops_.push_back(flow_.loops[next_loop_]);
            out_.line(" for (;;) {{");
        }
        // This stands before the test of pc, so invocations that skip the block still take part in
        // the exchange.
        if (const auto quad = flow_.quad_blocks.find(label); quad != flow_.quad_blocks.end()) {
            for (const unsigned number : quad->second)
                out_.line(" mq_r{0} = mx_quad3(r{0});", number);
        }
        // Inside do-while(false), `continue` leaves the block and keeps pc, so the following tests
        // can find the block it names.
        out_.line(" do {{ if (pc != {}u) continue;", label);
    }

    void end_guarded_block(std::uint32_t falls_to, std::uint32_t end) {
        out_.line(" pc = {}u; }} while (false);", falls_to);
        // Closes the loops that end here, innermost first. For a loop from 10 to 30 the text
        // leaves it when pc is below 10 or at least 30; with pc = 12 it goes round again. A pc of
        // 0 lies below any start, so a finished stage gets out of all of them.
        for (; !open_loops_.empty() && open_loops_.back().end <= end; open_loops_.pop_back())
            out_.line(" if (pc < {}u || pc >= {}u) break; }}", open_loops_.back().start,
                      open_loops_.back().end);
    }

    Text& out_;
    const ControlFlow& flow_;
    std::size_t next_loop_ = 0;
    std::vector<WordRange> open_loops_;
};

// A stage without blocks that ends in EXIT has written its outputs there. They are not written
// again, since the renderers patch the last assignment of a colour, which must be one that runs.
bool has_returned(const Emitter& e) {
    if (e.word() < entry_word)
        return false;
    const Instruction last = e.program()[e.word()];
    return e.flow().structure == Structure::straight && last.op() == Op::exit &&
           last.always_runs() && last[field::flow_test] == field::always_test;
}

void emit_tail(Emitter& e) {
    // Where blocks exist, the discard waits until the end and replaces the epilogue. has_returned
    // holds for straight stages alone, so it can't suppress this discard.
    const bool late_kill = e.used().kills && e.flow().structure != Structure::straight;
    if (!has_returned(e)) {
        e.body().line("{} {}{}", when(late_kill, " if (mx_kill) discard; else {"),
                      fragment_epilogue(e), when(late_kill, " }"));
    }
    // Comes after the epilogue, so that the paint replaces the colours written there.
    if (e.used().shows_spinning)
        e.body().line(" if (mx_spun) {}", paint_magenta);
    e.body().line("}}");
}

// Writes one declaration for all the variables in use, or none at all: bits 0 and 3 give ` uint r0
// = 0u, r3 = 0u;`. The type leads the first and a comma each later one.
template <std::size_t count>
void declare_variables(Text& out, const std::bitset<count>& used, std::string_view type,
                       char letter, std::string_view value) {
    if (used.none())
        return;
    std::string_view lead = type;
    for (std::size_t k = 0; k < count; ++k) {
        if (used[k])
            out.add("{} {}{} = {}", std::exchange(lead, ","), letter, k, value);
    }
    out.line(";");
}

void write_quad_dispatch(Text& out, const ControlFlow& flow) {
    // Invocations that are done keep looping while others in the subgroup are not, because their
    // neighbours still need them for the exchange.
    out.line(" while (subgroupAny(pc != 0u)) {{");
    // The needs are combined over the subgroup, so that all its invocations take the same side of
    // each `if` below and exchange together.
    out.line("  uint mq_need = subgroupOr(mx_qneed(pc));");
    for (const unsigned number : flow.quad_registers) {
        if (const std::uint32_t bit = quad_register_bit(flow, number))
            out.line(
                "  uvec3 mq_r{0} = uvec3(0u); if ((mq_need & 0x{1:x}u) != 0u) mq_r{0} = "
                "mx_quad3(r{0});",
                number, bit);
        else
            out.line("  uvec3 mq_r{0} = mx_quad3(r{0});", number);
    }
    out.line("  switch (pc) {{");
}

void write_barrier_loop(Text& out, const ControlFlow& flow) {
    // Two splits give three rounds, with a barrier before the second and the third. An invocation
    // whose pc is already 0 still goes through them all, so each one meets every barrier.
    out.line(" for (uint mx_b = 0u; mx_b <= {}u; mx_b++) {{", flow.barrier_splits);
    out.line("  if (mx_b != 0u) {{ memoryBarrierShared(); memoryBarrierBuffer(); barrier(); }}");
    out.line("  mx_bar = false;");
    out.line("  while (pc != 0u && !mx_bar) {{ switch (pc) {{");
}

void write_loop_head(Text& out, const ControlFlow& flow) {
    const bool barriers = flow.structure == Structure::barrier_loop;
    out.line(" uint pc = {}u;{}", entry_word, when(barriers, " bool mx_bar = false;"));
    if (barriers) {
        write_barrier_loop(out, flow);
    } else if (dispatches_quads(flow)) {
        write_quad_dispatch(out, flow);
    } else if (flow.structure == Structure::dispatch) {
        out.line(" while (pc != 0u) {{ switch (pc) {{");
    } else {
        // Declared out here because the blocks form assigns them ahead of a block and reads them
        // within it.
        for (const unsigned number : flow.quad_registers)
            out.line(" uvec3 mq_r{} = uvec3(0u);", number);
    }
}

}  // namespace

BodyCounts emit_body(Emitter& e) {
    const ControlFlow& flow = e.flow();
    const bool has_blocks = flow.structure != Structure::straight;
    BlockChain chain(e.body(), flow);
    BodyCounts counts;
    // Words go in ascending order, as the chain requires. Unreached words are skipped, and a
    // failure stops the loop.
    for (std::uint32_t word = entry_word; word < flow.words.size() && !e.failure(); ++word) {
        if (!flow.words[word].reached)
            continue;
        if (has_blocks && flow.words[word].label) {
            chain.begin_block(word);
            ++counts.blocks;
        }
        mx_emit_instruction(e, word);
        ++counts.instructions;
    }
    if (has_blocks)
        chain.finish();
    emit_tail(e);
    return counts;
}

void write_body_head(Text& out, const Program& program, const ControlFlow& flow,
                     const Usage& used) {
    declare_variables(out, used.registers, " uint", 'r', "0u");
    out.line(" uint rz = 0u;");
    declare_variables(out, used.predicates, " bool", 'p', "false");
    if (used.counts_back_jumps)
        out.line(" uint mx_back = 0u;");
    if (program.is(Stage::fragment))
        out.line(" bool mx_kill = false;");
    if (used.shows_spinning)
        out.line(" bool mx_spun = false;");
    if (flow.structure != Structure::straight)
        write_loop_head(out, flow);
}

bool dispatches_quads(const ControlFlow& flow) {
    return flow.structure == Structure::dispatch && !flow.quad_blocks.empty();
}

// The exchange function serves both forms that shuffle, while mx_qneed is called only from the
// dispatch loop.
void write_quad_functions(Text& out, const ControlFlow& flow) {
    if (!flow.quad_blocks.empty())
        out.verbatim(glsl::quad_neighbours);
    if (!dispatches_quads(flow))
        return;
    out.line("uint mx_qneed(uint p) {{ switch (p) {{");
    for (const auto& [label, registers] : flow.quad_blocks) {
        std::uint32_t mask = 0;
        // Registers in slots 0 and 2 give the mask 0x5. A block whose mask is 0 needs no case, as
        // the default returns the same.
        for (const unsigned number : registers)
            mask |= quad_register_bit(flow, number);
        if (mask != 0)
            out.line(" case {}u: return 0x{:x}u;", label, mask);
    }
    out.line(" default: return 0u; }} }}");
}

}  // namespace ks::gfx::shader
