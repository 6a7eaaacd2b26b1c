// The variant of a vertex stage that also outputs where the vertex was a frame ago, by running its
// body once more on that frame's constant buffers.
#pragma once

#include "gfx/shader/decode/program.h"
#include "gfx/shader/emit/usage.h"
#include "gfx/shader/text/text.h"

namespace ks::gfx::shader {

struct MotionVectors {
    std::uint32_t buffers = 0;  // none if the variant is not wanted or not possible
    std::uint32_t location = 0;
};

MotionVectors plan_motion_vectors(const Program& program, const Usage& used);

// In place of `main`. `body` is all that follows the opening brace of a function.
void write_motion_vector_main(Text& out, const Program& program, MotionVectors plan,
                              std::string_view body);

}  // namespace ks::gfx::shader
