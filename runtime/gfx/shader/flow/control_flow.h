// Which words of a stage run, where its blocks start, and the form in which GLSL, having no goto,
// chains them. In every form but the first, the variable `pc` holds the next block's word number.
#pragma once

#include <map>
#include <vector>

#include "gfx/shader/decode/program.h"

namespace ks::gfx::shader {

enum class Structure {
    straight,      // no jumps
    blocks,        // one do-while(false) a block, entered when pc says so; some inside loops
    dispatch,      // a switch on pc inside a loop
    barrier_loop,  // the same inside a loop over the barriers, so that all invocations meet there
};

// From a word to a word.
struct WordRange {
    std::uint32_t start;
    std::uint32_t end;

    bool operator==(const WordRange&) const = default;
};

struct WordFlow {
    bool reached = false;
    bool label = false;
    std::uint32_t target = 0;  // of BRA, SYNC, BRK and CONT; 0 when it never jumps
};

struct ControlFlow {
    std::vector<WordFlow> words;
    Structure structure = Structure::straight;
    std::vector<WordRange> back_edges;  // from the target to the jump
    std::vector<WordRange> loops;       // of Structure::blocks, outermost first; the end is outside
    unsigned barrier_splits = 0;

    // Vulkan fragment stages shuffle through derivatives, which the whole quad must take before
    // the block starts: the registers that each such block shuffles, by its label.
    std::map<std::uint32_t, std::vector<unsigned>> quad_blocks;
    std::vector<unsigned> quad_registers;  // all of those, in order of first use
};

// Follows every path from the entry. Fills in the words, the back edges and the barrier splits.
Refusable<ControlFlow> scan_paths(const Program& program);

// scan_paths, and all the rest.
Refusable<ControlFlow> analyse_control_flow(const Program& program);

// The back edges as loops that nest and never cross.
std::vector<WordRange> mx_loop_ranges(const ControlFlow& flow);

}  // namespace ks::gfx::shader
