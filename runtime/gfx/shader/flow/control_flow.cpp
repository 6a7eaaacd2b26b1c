/*
 * Decides in what shape a stage's jumps are written. scan_paths first marks the reached words, the
 * labels and the jumps back. For a Vulkan fragment stage, find_quad_blocks then adds labels around
 * shuffles. choose_structure has to run after both, since it counts labels and looks at the quad
 * blocks; it picks a switch, a loop around barriers or structured blocks.
 */
#include "gfx/shader/flow/control_flow.h"

#include <algorithm>
#include <bitset>
#include <utility>

#include "gfx/shader/decode/fields.h"

namespace ks::gfx::shader {
namespace {

constexpr std::size_t most_quad_blocks = 256;

// Up to here a fragment stage without loops is left as a switch.
constexpr long most_dispatched_labels = 15;

void add_once(std::vector<unsigned>& list, unsigned value) {
    if (std::ranges::count(list, value) == 0)
        list.push_back(value);
}

// Splits blocks so that each shuffle reads its register as it was when its block began.
void find_quad_blocks(const Program& program, ControlFlow& flow) {
    struct {
        std::uint32_t label = entry_word;
        bool only_shuffles = true;
        // One more than the registers, since a shuffle may name the zero register as its
        // destination.
        std::bitset<zero_register + 1> written;
    } block;

    for (std::uint32_t word = entry_word; word < program.size(); ++word) {
        if (!flow.words[word].reached)
            continue;
        const Instruction i = program[word];
        const bool shuffles = i.op() == Op::shfl && !i.never_runs();
        const unsigned source = i[field::a];
        // The neighbours' values are those from the start of the block, so a new one is needed
        // once another instruction has run or a shuffle has written the source. Of r2 from r1 and
        // then r3 from r2, the second gets a label.
        if (shuffles &&
            (!block.only_shuffles || (source != zero_register && block.written[source])))
            flow.words[word].label = true;
        if (flow.words[word].label)
            block = {.label = word};
        if (!shuffles) {
            block.only_shuffles = false;
            continue;
        }
        block.written.set(i[field::dest]);
        if (source != zero_register) {
            add_once(flow.quad_blocks[block.label], source);
            add_once(flow.quad_registers, source);
        }
    }
}

bool occurs(const Program& program, const ControlFlow& flow, Op op, WordRange range) {
    for (std::uint32_t word = range.start; word < range.end; ++word) {
        if (flow.words[word].reached && program[word].op() == op)
            return true;
    }
    return false;
}

// The loops of a Vulkan fragment stage, or none if it has to stay a switch.
std::vector<WordRange> structured_loops(const Program& program, const ControlFlow& flow) {
    const auto shuffles_in = [&](WordRange range) {
        return occurs(program, flow, Op::shfl, range);
    };
    const int setting = program.settings().loops;
    const bool shuffles = shuffles_in({0, program.size()});
    // Setting 0 keeps the switch, 1 allows loops only in a stage without shuffles, and higher ones
    // also allow shuffles, but outside the loops.
    if (setting == 0 || (shuffles && setting <= 1))
        return {};
    std::vector<WordRange> loops = mx_loop_ranges(flow);
    if (shuffles && std::ranges::any_of(loops, shuffles_in))
        return {};
    return loops;
}

void choose_structure(const Program& program, ControlFlow& flow) {
    const long labels = std::ranges::count(flow.words, true, &WordFlow::label);
    const bool jumps_back = !flow.back_edges.empty();
    if (labels == 1 && !jumps_back && flow.quad_blocks.empty())
        return;

    flow.structure = Structure::dispatch;
    if (flow.barrier_splits != 0 && !jumps_back) {
        flow.structure = Structure::barrier_loop;
    } else if (program.is(Stage::vertex) && !jumps_back) {
        flow.structure = Structure::blocks;
    } else if (program.is_vulkan(Stage::fragment) &&
               !occurs(program, flow, Op::vote, {0, program.size()})) {
        flow.loops = structured_loops(program, flow);
        // With jumps back, what counts is whether their loops can be structured. Without them it
        // is size: 15 labels stay a switch, 16 become blocks.
        if (jumps_back ? !flow.loops.empty() : labels > most_dispatched_labels)
            flow.structure = Structure::blocks;
    }
}

void sort_outermost_first(std::vector<WordRange>& ranges) {
    // The complement puts the larger end first when the starts are equal, so {4, 20} comes before
    // {4, 10}.
    std::ranges::sort(ranges, {}, [](WordRange r) { return std::pair(r.start, ~r.end); });
}

}  // namespace

std::vector<WordRange> mx_loop_ranges(const ControlFlow& flow) {
    std::vector<WordRange> edges = flow.back_edges;
    sort_outermost_first(edges);

    std::vector<WordRange> loops;
    std::vector<WordRange> open;  // each inside the one before
    for (WordRange edge : edges) {
        // An open loop that ended earlier is closed, and one that encloses the edge stays open.
        // Those with the same start or a partial overlap are merged: {2, 10} and {5, 14} become
        // {2, 14}. The merged range may now cross the next open loop, say {0, 12}, so the check
        // goes on outwards and gives {0, 14}.
        for (; !open.empty(); open.pop_back()) {
            const WordRange outer = open.back();
            if (outer.end < edge.start)
                loops.push_back(outer);
            else if (outer.start == edge.start || outer.end < edge.end)
                edge = {outer.start, std::max(outer.end, edge.end)};
            else
                break;
        }
        open.push_back(edge);
    }
    loops.insert(loops.end(), open.begin(), open.end());

    for (WordRange& loop : loops) {
        // Until here the end is the word that jumps back. It moves past it to the next label or
        // the program's end, so that a loop consists of whole blocks: 10 becomes 13 if the next
        // label is there.
        do {
            ++loop.end;
        } while (loop.end < flow.words.size() && !flow.words[loop.end].label);
    }
    sort_outermost_first(loops);
    return loops;
}

Refusable<ControlFlow> analyse_control_flow(const Program& program) {
    auto flow = scan_paths(program);
    if (!flow)
        return flow;
    if (program.is_vulkan(Stage::fragment))
        find_quad_blocks(program, *flow);
    if (flow->quad_blocks.size() > most_quad_blocks)
        return refuse("SHFL", "more than {} shuffle cases", most_quad_blocks);
    choose_structure(program, *flow);
    return flow;
}

}  // namespace ks::gfx::shader
