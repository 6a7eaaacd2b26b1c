// All that stands in front of `main`: the dialect, the prelude, and what the body turned out to
// use.
#pragma once

#include "gfx/shader/emit/usage.h"
#include "gfx/shader/flow/control_flow.h"
#include "gfx/shader/text/text.h"

namespace ks::gfx::shader {

void write_declarations(Text& out, const Program& program, const ControlFlow& flow,
                        const Usage& used);

// The stage's inputs and outputs, and its fixed-function state.
void write_stage_interface(Text& out, const Program& program, const Usage& used);

// The statements that open `main`: outputs get the values that the console gives unwritten ones.
void write_output_defaults(Text& out, const Program& program, const Usage& used);

bool declares_early_tests(const Program& program, const Usage& used);

}  // namespace ks::gfx::shader
