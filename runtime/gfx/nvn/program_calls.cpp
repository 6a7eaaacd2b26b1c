// Programs.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"
#include "gfx/nvn/shader_diagnostics.h"

namespace ks::nvn {
namespace {

using gfx::nvn_program;
using gfx::set_shaders_timing;
using platform::Clock;

// Has the layout of one element in the game's array. shaders[index] steps by the size of the
// descriptor, so each entry point must use the type that matches its array.
struct ShaderData {
    GuestAddress data, control;
};

struct ShaderDataExt : ShaderData {
    std::uint64_t extension;
};

GivenShader given(const ShaderData& shader) { return {shader.data, shader.control}; }
GivenShader given(const ShaderDataExt& shader) {
    return {shader.data, shader.control, shader.extension};
}

bool initialize(ProgramObject& object) {
    object.attach(device().records.new_program(object.address()));
    return true;
}

void finalize(ProgramObject& object) {
    // An object without a record is left alone, so finalizing it twice does no harm.
    if (nvn_program* program = retire(object))
        device().records.finalize(*program);
}

void set_sample_shading(const ProgramObject* object, std::uint32_t value) {
    if (nvn_program* program = record_of(object))
        program->sample_shading = value;
}

// The jobs that are queued see the old stages, whose attachments go on the render thread.
void replace_stages(nvn_program& program, ProgramStages& stages) {
    const auto replace = [&] { program.stages = std::move(stages); };
    // If an old stage is present, the move runs as a job on the render thread. Otherwise there is
    // nothing to release there, and it is enough to wait for the queue and move here. Both ways
    // finish before returning, which the references held by the lambda depend on.
    if (std::ranges::any_of(program.stages, &gfx::ProgramStage::present)) {
        device().render_thread.nvn_job_run_and_wait(gfx::JobKind::barrier, replace);
    } else {
        device().render_thread.nvn_job_barrier();
        replace();
    }
}

void hand_to_renderer(nvn_program& program, ProgramStages& stages) {
    const Clock::time_point start = Clock::now();
    // Must come before replace_stages, which moves the contents out of stages; program_set comes
    // after it and finds them in the program.
    device().renderer().stages_given(program, stages);
    replace_stages(program, stages);
    const Clock::time_point replaced = Clock::now();
    // Assigning the whole structure also clears the container time left from the call before,
    // which would otherwise be subtracted below.
    set_shaders_timing = {.barrier = replaced - start};
    device().renderer().program_set(program);
    // Time spent on the container is reported apart: 10 ms in program_set with 4 ms of container
    // time is stored as 6 ms.
    set_shaders_timing.program_set = Clock::now() - replaced - set_shaders_timing.container;
}

template <class Descriptor>
bool set_shaders(const Ctx& c, ProgramObject& object, std::int32_t count,
                 const Descriptor* shaders) {
    const Clock::time_point start = Clock::now();
    gfx::nvn_stats_add(gfx::Counter::programs_set);
    // A game may set shaders on an object that it never initialized; the record is then made here.
    if (!object.record())
        initialize(object);
    nvn_program& program = *object.record();

    ProgramStages stages;
    // Signed comparison makes a negative count load nothing. Null shaders also load nothing, yet
    // the empty stages still replace the old ones. Entries beyond the last stage are ignored,
    // though shader.count keeps the number the game gave.
    for (std::int32_t index = 0; shaders && index < std::min<std::int32_t>(count, stages.size());
         ++index) {
        GivenShader shader = given(shaders[index]);
        shader.serial = program.serial;
        shader.index = index;
        shader.count = count;
        front_end().shader_loader.load(c, shader, stages);
    }
    hand_to_renderer(program, stages);

    const auto total = Clock::now() - start;
    const double limit = front_end().settings.slow_set_shaders_ms;
    // A limit of 0 turns the report off. The total covers loading the shaders as well as the
    // barrier and the renderer's work.
    if (device().capabilities().times_program_set && limit > 0 &&
        gfx::in_milliseconds(total) > limit)
        report_slow_set_shaders(c, object.address(), total, set_shaders_timing);
    // The game is told of success whatever the loader made of the shaders.
    return true;
}

constexpr host_handler_entry rows[] = {
    {"nvnProgramInitialize", handler<initialize>},
    {"nvnProgramFinalize", handler<finalize>},
    {"nvnProgramSetShaders", handler<set_shaders<ShaderData>>},
    {"nvnProgramSetShadersExt", handler<set_shaders<ShaderDataExt>>},
    {"nvnProgramSetSampleShading", handler<set_sample_shading>},
};

}  // namespace

const core::HandlerTable program_calls = rows;

}  // namespace ks::nvn
