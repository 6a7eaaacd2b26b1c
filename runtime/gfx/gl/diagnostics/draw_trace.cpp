/*
 * Writes one line of text for a draw, made of its parameters, its programs and hashes of the
 * buffers bound to it. nvn_gl_draw_trace makes a TraceLine for the draw and joins the parts it
 * returns, in a fixed order. Every buffer goes through hash_and_dump, which also saves the
 * contents when the draw's number is among those to dump. Building the line can therefore write
 * files.
 */
#include "gfx/gl/diagnostics/draw_trace.h"

#include "base/bit_set.h"
#include "base/fnv.h"
#include "core/trace.h"

namespace ks::gfx::gl {
namespace {

using core::string_printf;

// Only these two stages are traced. The names label the programs; buffers are labelled with the
// number of the stage.
constexpr std::pair<nvn_shader_stage, const char*> traced_stages[] = {
    {nvn_shader_stage::vertex, "vs"}, {nvn_shader_stage::fragment, "fs"}};

class TraceLine {
public:
    TraceLine(const Settings& settings, const Bindings& bindings, DrawTag tag)
        : settings_(settings), bindings_(bindings), tag_(tag) {}

    std::string indices(const Draw& draw) const {
        const BufferRange range = draw.indices();
        const unsigned size = index_type(draw.index_type).bytes;
        // The restart value is the largest index of its size: 2 bytes shift by 16 and give 0xffff,
        // and 4 bytes shift by 0 and keep all 32 bits.
        const std::uint32_t restart = ~0u >> (32 - 8 * size);
        // Restart values stay out of the range, as they name no vertex. If there is no other
        // index, the line shows idx_min=4294967295 and idx_max=0.
        std::uint32_t lowest = ~0u, highest = 0, restarts = 0;
        for (std::uint64_t at = 0; at < range.size; at += size) {
            std::uint32_t index = 0;
            // Fills the low bytes of a zeroed integer, which gives the value on a little-endian
            // machine. The size of the range must be a multiple of the index size.
            std::memcpy(&index, &range.bytes()[at], size);
            if (index == restart) {
                ++restarts;
            } else {
                lowest = std::min(lowest, index);
                highest = std::max(highest, index);
            }
        }
        return string_printf(" ib=%llx+%llu:%016llx idx_min=%u idx_max=%u idx_restart_values=%u",
                             range.address, range.size, hash_and_dump("ib", 0, 0, range), lowest,
                             highest, restarts);
    }

    std::string programs() const {
        std::string text;
        for (const auto& [stage, name] : traced_stages) {
            const nvn_program* program = bindings_.program(stage);
            // A missing program shows as serial 0 with size 0 and the hash of no bytes, so the
            // line keeps its fields.
            const ByteView code = program ? program->stage(stage).code : ByteView();
            text += string_printf(" %s=#%d:%d:%016llx", name, program ? program->serial : 0,
                                  code.size(), fnv1a(code));
        }
        return text;
    }

    std::string vertices() const {
        const VertexBindings& bound = bindings_.vertices();
        std::string text = " | attrs";
        std::uint32_t streams = 0;
        for (unsigned i = 0; i < bound.attributes.size(); ++i) {
            // Format 0 marks an attribute that is not in use. The streams of the others are
            // collected as bits, so a buffer shared by several attributes is hashed and dumped
            // once.
            if (const VertexAttribState a = bound.attributes[i]; a.format != 0) {
                text += string_printf(" %d:0x%x/s%u/+%u", i, +a.format, +a.stream, +a.offset);
                assign_bit(streams, a.stream, true);
            }
        }
        text += " | streams";
        for (const unsigned i : BitSet(streams)) {
            const BufferRange range = bound.buffers[i];
            text += range.empty()
                        ? string_printf(" s%d=none", i)
                        : string_printf(" s%d=%llx+%llu/stride%u/div%u:%016llx", i, range.address,
                                        range.size, bound.streams[i].stride,
                                        bound.streams[i].divisor, hash_and_dump("vb", i, 0, range));
        }
        return text;
    }

    // The table is a pointer to a member of StageBindings, so the same loop serves uniform and
    // storage buffers.
    std::string buffers(const char* kind, auto StageBindings::* table) const {
        std::string text = string_printf(" | %s", kind);
        for (const auto& [stage, name] : traced_stages) {
            for (unsigned slot = 0; const BufferRange range : bindings_.of(stage).*table) {
                if (!range.empty()) {
                    text += string_printf(
                        " %d.%d=%llx+%llu:%016llx", stage, slot, range.address, range.size,
                        hash_and_dump(kind, std::to_underlying(stage), slot, range));
                }
                // Empty slots advance the number too, so the printed slot is the one the buffer is
                // bound to.
                ++slot;
            }
        }
        return text;
    }

private:
    // The numbers tell the files of one draw apart: stream 2 of draw 3 in frame 12 goes to
    // dt_gl_00012_0003_vb2_0.bin, while uniform and storage buffers use stage and slot. The hash
    // covers the whole range.
    std::uint64_t hash_and_dump(const char* kind, unsigned major, unsigned minor,
                                BufferRange range) const {
        if (std::ranges::count(settings_.draw_log.dumped_draws, tag_.number) != 0) {
            const std::string name = string_printf("dt_gl_%05d_%04d_%s%d_%d.bin", tag_.frame,
                                                   tag_.number, kind, major, minor);
            (void)write_file(settings_.screenshots.folder / name, range.bytes());
        }
        return fnv1a(range.bytes());
    }

    const Settings& settings_;
    const Bindings& bindings_;
    DrawTag tag_;
};

}  // namespace

void nvn_gl_draw_trace(const Settings& settings, const Bindings& bindings, DrawTag tag,
                       const Draw& draw, bool drawn) {
    const TraceLine line(settings, bindings, tag);
    // A draw without indices has itype=-1 and no index part, and ok=0 marks a draw that was
    // skipped.
    core::buffered_printf(
        "DT gl %d %d ok=%d prim=%u itype=%d count=%d first_or_basev=%lld binst=%u "
        "inst=%u%s%s%s%s%s\n",
        tag.frame, tag.number, drawn, draw.mode, draw.indexed() ? int(draw.index_type) : -1,
        draw.count, std::int64_t{draw.first}, draw.base_instance, draw.instances,
        draw.indexed() ? line.indices(draw) : "", line.programs(), line.vertices(),
        line.buffers("ubo", &StageBindings::uniform_buffers),
        line.buffers("ssbo", &StageBindings::storage_buffers));
}

}  // namespace ks::gfx::gl
