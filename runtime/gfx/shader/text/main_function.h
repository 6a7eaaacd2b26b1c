// The inside of `main`: the instructions in their blocks, chained in the form that the control-flow
// analysis chose.
#pragma once

#include "gfx/shader/emit/emitter.h"

namespace ks::gfx::shader {

struct BodyCounts {
    std::uint32_t instructions = 0;
    std::uint32_t blocks = 0;
};

// Emits all from the first block to the closing brace; stops at a failure.
BodyCounts emit_body(Emitter& e);

// What goes in front of the body: its variables, and the loops around it.
void write_body_head(Text& out, const Program& program, const ControlFlow& flow, const Usage& used);

// Whether a switch is shared by whole quads, which then stay in its loop until all have ended.
bool dispatches_quads(const ControlFlow& flow);

void write_quad_functions(Text& out, const ControlFlow& flow);

}  // namespace ks::gfx::shader
