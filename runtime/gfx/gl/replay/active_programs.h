// Which programs OpenGL runs: separable stages in a pipeline, one linked program, or assembly
// programs. It calls the driver only for what changes.
#pragma once

#include "base/bit_set.h"
#include "gfx/gl/driver/objects.h"
#include "gfx/gl/shaders/stage_source.h"

namespace ks::gfx::gl {

class ActivePrograms {
public:
    // Each of the three ends the use of the other two kinds. A program of 0 empties its stage.
    void use_stage(nvn_shader_stage stage, GLuint program) {
        select(0, pipeline_);
        if (std::exchange(stages_[std::to_underlying(stage)], program) != program)
            glUseProgramStages(pipeline_, names_of(stage).pipeline_bit, program);
    }

    void use_linked(GLuint program) { select(program, pipeline_); }

    void use_assembly(nvn_shader_stage stage, GLuint program) {
        select(0, 0);
        const GLenum target = names_of(stage).assembly_target;
        if (BitSet(assembly_stages_).contains(std::to_underlying(stage)) != (program != 0))
            set_enabled(target, program != 0);
        assign_bit(assembly_stages_, std::to_underlying(stage), program != 0);
        if (program != 0)
            glBindProgramARB(target, program);
    }

private:
    void select(GLuint linked, GLuint pipeline) {
        if (std::exchange(linked_, linked) != linked)
            glUseProgram(linked);
        if (std::exchange(bound_pipeline_, pipeline) == pipeline)
            return;
        glBindProgramPipeline(pipeline);
        for (const unsigned stage : BitSet(std::exchange(assembly_stages_, 0)))
            glDisable(names_of(nvn_shader_stage(stage)).assembly_target);
    }

    const Pipeline pipeline_ = make<Pipeline>(glCreateProgramPipelines);
    std::array<GLuint, shader_stage_count> stages_{};
    GLuint linked_ = 0;
    GLuint bound_pipeline_ = 0;
    std::uint32_t assembly_stages_ = 0;
};

}  // namespace ks::gfx::gl
