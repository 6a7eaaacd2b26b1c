/*
 * Turns draw commands into driver calls. Direct and indirect commands are unpacked into the same
 * Draw, and run takes each through nvn_gl_draw, which readies programs, vertices and indices, and
 * then through call_driver. A draw that cannot be readied is counted as skipped and never reaches
 * the driver. Indirect parameters are loaded by the CPU, so compute results are read back before
 * them. DrawTexture does not pass through run but goes to the texture drawer.
 */
#include "gfx/gl/replay/draws.h"

#include "core/exit.h"

namespace ks::gfx::gl {
namespace {

// The field order is the layout in memory, because parameters_of loads the struct from there as it
// lies.
struct IndirectArrays {
    std::int32_t count, instances, first, base_instance;
};

struct IndirectElements {
    std::int32_t count, instances;
    std::uint32_t first_index;
    std::int32_t base_vertex, base_instance;
};

// A stride of 0 means tightly packed entries: entry 2 then starts at byte 2 * 16 = 32 for arrays
// and at 2 * 20 = 40 for elements.
template <class Parameters>
Parameters parameters_of(const cmd::DrawIndirect& command, std::uint32_t number) {
    const std::uint64_t stride = command.stride != 0 ? command.stride : sizeof(Parameters);
    return load<Parameters>(reinterpret_cast<const void*>(command.parameters + number * stride));
}

Draw indirect_draw(const cmd::DrawIndirect& command, std::uint32_t number) {
    if (!command.indexed) {
        const auto given = parameters_of<IndirectArrays>(command, number);
        return {command.mode, given.count, given.first, given.base_instance, given.instances};
    }
    const auto given = parameters_of<IndirectElements>(command, number);
    // Draw takes an address rather than a first index, so first_index is folded into it: 6 with
    // 2-byte indices skips 12 bytes. Widening comes before the multiplication, which could wrap in
    // 32 bits.
    const std::uint64_t skipped =
        std::uint64_t{given.first_index} * index_type(command.index_type).bytes;
    return {command.mode,    given.count,        given.base_vertex,        given.base_instance,
            given.instances, command.index_type, command.indices + skipped};
}

// A count in memory is capped by the command's own: 10 in memory with a draw_count of 4 gives 4
// draws. A null address for the parameters, the needed indices or the count gives none.
std::uint32_t draw_count(const cmd::DrawIndirect& command) {
    if (command.parameters == 0 || (command.indexed && command.indices == 0))
        return 0;
    if (!command.count_in_memory)
        return command.draw_count;
    const auto* count = reinterpret_cast<const void*>(command.count_address);
    return count ? std::min(load<std::uint32_t>(count), command.draw_count) : 0;
}

void call_driver(const Draw& draw, GLintptr index_offset) {
    const ScopedActivity activity("draw call (driver)");
    const ScopedTime time(TimeCategory::drawcall);
    // In an indexed draw, draw.first carries the base vertex.
    if (draw.indexed()) {
        glDrawElementsInstancedBaseVertexBaseInstance(
            primitive_mode(draw.mode), draw.count, index_type(draw.index_type).type,
            reinterpret_cast<const void*>(index_offset), draw.instances, draw.first,
            draw.base_instance);
    } else {
        glDrawArraysInstancedBaseInstance(primitive_mode(draw.mode), draw.first, draw.count,
                                          draw.instances, draw.base_instance);
    }
}

}  // namespace

void Draws::apply(const cmd::DrawArrays& command) {
    run({command.mode, command.count, command.first, command.base_instance, command.instances});
}

void Draws::apply(const cmd::DrawElements& command) {
    if (command.count > 0 && command.indices != 0) {
        run({command.mode, command.count, command.base_vertex, command.base_instance,
             command.instances, command.index_type, command.indices});
    }
}

void Draws::apply(const cmd::DrawIndirect& command) {
    state_.read_back.nvn_gl_compute_readback();
    for (std::uint32_t number = 0, count = draw_count(command); number < count; ++number) {
        // Empty entries are dropped before run, so they neither count as skipped nor take a number
        // in the frame.
        if (const Draw draw = indirect_draw(command, number); draw.count > 0 && draw.instances > 0)
            run(draw);
    }
}

void Draws::run(const Draw& draw) {
    const std::optional<GLintptr> index_offset = nvn_gl_draw(draw);
    if (!index_offset) {
        diagnostics_.skipped(draw);
        ++state_.frame.skipped_draws;
        return;
    }
    diagnostics_.before(draw);
    call_driver(draw, *index_offset);
    diagnostics_.after(draw);
    ++state_.frame.draws;
}

std::optional<GLintptr> Draws::nvn_gl_draw(const Draw& draw) {
    const ScopedActivity activity("draw state (pipeline, bindings)");
    const ScopedTime time(TimeCategory::prep);
    state_.read_back.nvn_gl_compute_readback();
    const VertexBindings& vertices = state_.bindings.vertices();
    // The order counts here: a draw takes a number only if can_draw holds, and no program is
    // chosen for the draw that the settings leave out.
    if (!state_.fixed.can_draw() || number_in_frame_++ == settings_.skipped_draw ||
        !state_.programs.choose(AttributeMasks::of(vertices), state_.fixed.kept().alpha_test))
        return std::nullopt;
    state_.fixed.flush_stencil();

    GLintptr index_offset = 0;
    // Needs the program chosen above, whose attributes decide the vertex input. The offset means
    // something only if everything fits; otherwise the draw is skipped.
    const bool fits = state_.stream.stream_together([&] {
        state_.programs.bind_buffers();
        input_.bind(vertices, state_.programs.attributes());
        if (draw.indexed())
            index_offset = state_.stream.nvn_gl_stream_cached(draw.indices()).offset;
    });
    return fits ? std::optional(index_offset) : std::nullopt;
}

void Draws::apply(const cmd::DrawTexture& command) {
    if (!state_.fixed.can_draw())
        return;
    const ResolvedTexture source = state_.bindings.resolve(command.handle);
    if (!source.texture) {
        static LimitedLog log(20);
        return log.print(
            "nvn_gl: DrawTexture with handle 0x%llx: no such texture in the bound texture pool; "
            "nothing to draw\n",
            command.handle.value);
    }
    const nvn_gl_view& view = state_.textures.for_reading(source);
    // A refusal ends the program instead of drawing something uncertain.
    if (!texture_drawer_.nvn_gl_draw_texture(
            {view.name(), view.shape().target, state_.bindings.sampler_of(source)}, command.words,
            state_.fixed.kept().alpha_test)) {
        core::exit_printf(core::exit_renderer_failed,
                          "nvn: stopping: nvnCommandBufferDrawTexture with a texture view that is "
                          "not 2D or rectangle: what the GPU does is not established\n");
    }
}

}  // namespace ks::gfx::gl
