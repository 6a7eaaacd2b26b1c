// The texts of the draw log's lines, apart from the hot path that asks whether to log.
#include <fmt/format.h>
#include <fmt/printf.h>
#include <bit>
#include <cstring>

#include "base/env.h"
#include "base/files.h"
#include "base/fnv.h"
#include "base/text.h"
#include "gfx/vulkan/replay/draw_log.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t most_logged_attributes = 16;
// Constant buffers 1 to 17 are listed. From 3 on they are uniform slots, so 17 stands for slot 14.
constexpr std::uint32_t logged_constant_buffers = 18;
// Slots 0 to 15 get lines of their own; higher bits show only in the mask on the stage line.
constexpr std::uint32_t logged_storage_slots = 16;

// A view that sets its own format wins over the texture's. A target that is not live reads as 0.
std::uint32_t format_of(const ViewedTexture& target) {
    if (!target.live())
        return 0;
    return target.view.has(nvn_texture_view::sets_format) ? target.view.format
                                                          : target.texture->description.format;
}

int number_of(const nvn_program* program) {
    return program ? static_cast<int>(program->serial) : -1;
}

// Bounds the list that is searched for every hashed range.
constexpr std::size_t most_dumped_draws = 64;
// The number indexes the program and buffer tables of the draw state, so the pairs must keep to
// the order of those tables.
constexpr std::pair<std::size_t, const char*> tagged_stages[] = {{0, "vs"}, {1, "fs"}};

// The hash of the bytes, and a file of them for a draw that KS_DRAWTAG_DUMP names.
std::uint64_t hash_and_dump(const TaggedDraw& draw, const TagDumps& dumps, const char* kind,
                            unsigned major, unsigned minor, BufferRange range) {
    // Frame 12, draw 345, kind vb, major 2 and minor 32 give dt_vk_00012_0345_vb2_32.bin. The
    // result of the write is dropped, so a failed dump does not disturb the log line.
    if (std::ranges::count(dumps.draws, draw.number) != 0) {
        const std::string name = fmt::sprintf("dt_vk_%05d_%04d_%s%d_%d.bin", draw.frame,
                                              draw.number, kind, major, minor);
        (void)write_file(dumps.folder / name, range.bytes());
    }
    // Reads the whole range from guest memory, so the range must be readable to its end, and a
    // large buffer costs time on each tagged draw.
    return fnv1a(range.bytes());
}

}  // namespace

TagDumps TagDumps::from_environment() {
    TagDumps dumps;
    dumps.folder = env::path("KS_SHOT_DIR").value_or(Path());
    // Items that are not numbers are skipped, and once 64 are held the rest are ignored: 12,x,40
    // leaves 12 and 40.
    if (const auto list = env::non_empty("KS_DRAWTAG_DUMP"))
        for (const std::string_view item : split(*list, ','))
            if (const auto number = parse_integer<std::uint32_t>(item);
                number && dumps.draws.size() < most_dumped_draws)
                dumps.draws.push_back(*number);
    return dumps;
}

// Builds one line that identifies a draw by its inputs. Contents appear as hashes, so two lines
// can be compared field by field to find which input differs without keeping the data itself.
std::string tag_line(const TaggedDraw& d, const DrawState& s, const TagDumps& dumps) {
    std::string text = fmt::sprintf(
        "DT vk %d %d ok=%d prim=%u itype=%d count=%d first_or_basev=%lld binst=%u inst=%u", d.frame,
        d.number, d.ready ? 1 : 0, d.mode, d.index_type, d.count, static_cast<long long>(d.first),
        d.base_instance, d.instances);
    // A negative index type marks a draw without indices, which gets no index fields.
    if (d.index_type >= 0 && d.count > 0 && d.indices != 0) {
        // The index type is the base-2 logarithm of the index size: 0, 1 and 2 mean 1, 2 and 4
        // bytes. A count of 100 at type 1 therefore covers 200 bytes.
        const unsigned size = 1u << d.index_type;
        const BufferRange range{d.indices, std::uint64_t(d.count) << d.index_type};
        // All bits set at the width of an index: 0xff, 0xffff or 0xffffffff for sizes 1, 2 and 4.
        // The shift is in range for those sizes only.
        const std::uint32_t restart = ~0u >> (32 - 8 * size);
        // If the buffer holds nothing but restart values these starts are printed unchanged, so a
        // minimum above the maximum means that no real index was found.
        std::uint32_t lowest = ~0u, highest = 0, restarts = 0;
        const ByteView bytes = range.bytes();
        for (std::uint64_t at = 0; at < range.size; at += size) {
            std::uint32_t index = 0;
            // Copied because the address need not be aligned for the type. The zero set above
            // supplies the upper bytes of 1 and 2 byte indices.
            std::memcpy(&index, &bytes[at], size);
            // Counted whether or not the draw has primitive restart on, so with it off these may
            // be ordinary indices that are missing from the minimum and maximum.
            if (index == restart) {
                ++restarts;
            } else {
                lowest = std::min(lowest, index);
                highest = std::max(highest, index);
            }
        }
        text += fmt::sprintf(" ib=%llx+%llu:%016llx idx_min=%u idx_max=%u idx_restart_values=%u",
                             static_cast<unsigned long long>(range.address),
                             static_cast<unsigned long long>(range.size),
                             static_cast<unsigned long long>(hash_and_dump(
                                 d, dumps, "ib", unsigned(d.index_type), unsigned(d.count), range)),
                             lowest, highest, restarts);
    }
    for (const auto& [stage, name] : tagged_stages) {
        const nvn_program* program = s.programs[stage];
        // A stage without a program leaves no field at all, so readers of the line must go by the
        // names and not by position.
        if (!program)
            continue;
        const ByteView code = program->stages[stage].code;
        text += fmt::sprintf(" %s=#%d:%d:%016llx", name, static_cast<int>(program->serial),
                             static_cast<int>(code.size()),
                             static_cast<unsigned long long>(fnv1a(code)));
    }
    text += " | attrs";
    std::uint32_t streams = 0;
    for (std::uint32_t i = 0; i < s.attribute_count && i < s.attributes.size(); ++i) {
        const VertexAttribState a = s.attributes[i];
        // Format 0 marks an attribute that is not in use. Its stream is not collected either, so a
        // buffer that only such attributes name is not hashed.
        if (a.format == 0)
            continue;
        text += fmt::sprintf(" %d:0x%x/s%u/+%u", i, static_cast<unsigned>(a.format),
                             static_cast<unsigned>(a.stream), static_cast<unsigned>(a.offset));
        // The mask keeps the shift below 32, where a larger one would be undefined.
        streams |= 1u << (a.stream & 31);
    }
    text += " | streams";
    for (std::uint32_t i = 0; i < s.vertex_buffers.size(); ++i) {
        if (!(streams >> i & 1))
            continue;
        const BufferRange range = s.vertex_buffers[i];
        // A stream that an attribute needs but that has no buffer is still named, as none, since
        // that is a finding in itself. File names carry the stream and its stride.
        text += range.empty() ? fmt::sprintf(" s%d=none", i)
                              : fmt::sprintf(" s%d=%llx+%llu/stride%u/div%u:%016llx", i,
                                             static_cast<unsigned long long>(range.address),
                                             static_cast<unsigned long long>(range.size),
                                             s.streams[i].stride, s.streams[i].divisor,
                                             static_cast<unsigned long long>(hash_and_dump(
                                                 d, dumps, "vb", i, s.streams[i].stride, range)));
    }
    // Uniform bytes go to files of their stage's kind; storage bytes are only hashed.
    const auto buffers = [&](const char* kind, bool dumped, const auto& table) {
        text += fmt::sprintf(" | %s", kind);
        for (const auto& [stage, name] : tagged_stages) {
            for (std::uint32_t slot = 0; slot < table[stage].size(); ++slot) {
                const BufferRange range = table[stage][slot];
                // Empty slots are passed over in silence, so a slot absent from the line had no
                // range.
                if (range.empty())
                    continue;
                // The kind in the file name carries the stage, because slot and size alone could
                // be the same for both: slot 3 with 256 bytes gives vubo3_256 or fubo3_256.
                const std::uint64_t hash =
                    dumped ? hash_and_dump(d, dumps, stage == 0 ? "vubo" : "fubo", slot,
                                           unsigned(range.size), range)
                           : fnv1a(range.bytes());
                // Written as stage, dot, slot, so 1.4 is slot 4 of the fragment stage.
                text += fmt::sprintf(" %d.%d=%llx+%llu:%016llx", static_cast<int>(stage), slot,
                                     static_cast<unsigned long long>(range.address),
                                     static_cast<unsigned long long>(range.size),
                                     static_cast<unsigned long long>(hash));
            }
        }
    };
    buffers("ubo", true, s.uniform_buffers);
    buffers("ssbo", false, s.storage_buffers);
    text += '\n';
    return text;
}

// Companion to tag_line(): that one hashes the guest's buffers, this one gives the places, offsets
// and hashes it is handed for the bound data. Matching frame and draw numbers pair the two, and a
// differing hash points at the data that was bound.
std::string tag_bindings_line(std::int32_t frame, std::uint32_t number, const TaggedBindings& b,
                              const DrawState& s) {
    const auto bound = [](const BoundBytes& bytes) {
        return fmt::sprintf("%s@%llu:%016llx", bytes.where,
                            static_cast<unsigned long long>(bytes.offset),
                            static_cast<unsigned long long>(bytes.hash));
    };
    std::string text = fmt::sprintf("DTV %d %d", frame, number);
    if (b.indices)
        text += " ib_bound=" + bound(*b.indices);
    for (const auto& [stream, bytes] : b.streams)
        text += fmt::sprintf(" s%d_bound=%s", stream, bound(bytes));
    text += " | vkfmt";
    // These are the formats passed in for the bound attributes, with a note on those that the
    // device cannot use in vertex buffers.
    for (const TaggedBindings::Format& f : b.formats)
        text += fmt::sprintf(" %d:%d%s", f.attribute, f.format,
                             f.vertex_buffer_use ? "" : "(NOT a vertex format on this GPU)");
    const PolygonState& poly = s.polygon;
    // The cast takes the depth and stencil state as raw bits. It compiles only while that struct
    // is exactly 8 bytes and trivially copyable, so adding a field there breaks the build here.
    // Numbers in brackets after the viewport and scissor are flags, not coordinates.
    text += fmt::sprintf(
        " | ds=%llx poly=%u,%u,%u,%u polyoff=%g,%g,%g viewport=%g,%g,%g,%g(%d) "
        "scissor=%d,%d,%d,%d(%d) drange=%g,%g dclamp=%d restart=%d discard=%d pass=%dx%d ncol=%d "
        "depth=%d chanmask=%x blend_on=%x ring_gen=%u\n",
        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(s.depth_stencil)),
        poly.cull_face, poly.front_face, poly.polygon_mode, poly.offset_enables,
        s.polygon_offset_factor, s.polygon_offset_units, s.polygon_offset_clamp, s.viewport.x,
        s.viewport.y, s.viewport.width, s.viewport.height, s.viewport_changed ? 1 : 0, s.scissor.x,
        s.scissor.y, s.scissor.width, s.scissor.height, s.scissor_set ? 1 : 0, s.depth_range.near,
        s.depth_range.far, s.depth_clamp ? 1 : 0, s.primitive_restart ? 1 : 0,
        s.rasterizer_discard ? 1 : 0, b.pass_width, b.pass_height, s.colour_count,
        s.depth.live() ? 1 : 0, s.channel_masks.masks, s.colour.blend_enables,
        static_cast<unsigned>(b.ring_generation));
    return text;
}

std::string binding_line(std::string_view stage, const LoggedBinding& b) {
    std::string text =
        fmt::sprintf("  %s s%d %llx+%llx%s%s", std::string(stage), b.slot, b.address, b.size,
                     b.written ? " W" : "", b.in_live_buffer ? " (live CB)" : "");
    // The first words are optional, and the line simply ends early without them.
    if (b.words)
        text += fmt::sprintf(" = %08x %08x %08x %08x", (*b.words)[0], (*b.words)[1], (*b.words)[2],
                             (*b.words)[3]);
    text += '\n';
    return text;
}

// Gathers the state of a draw into one text of several lines. A missing program prints as -1 and a
// missing stage has hash 0, so a draw that lacks either can still be logged.
std::string draw_lines(std::int64_t frame, std::int64_t number, const LoggedDraw& d) {
    const DrawState& s = d.state;
    std::string text = fmt::sprintf(
        "DLD f%lld #%lld prim=%u vs=#%d fs=#%d vsrc=%016llx fsrc=%016llx nattr=%d vattr=",
        static_cast<long long>(frame), static_cast<long long>(number), d.mode,
        number_of(s.programs[0]), number_of(s.programs[1]),
        static_cast<unsigned long long>(d.vertex ? d.vertex->variant_hash : 0),
        static_cast<unsigned long long>(d.fragment ? d.fragment->variant_hash : 0),
        static_cast<int>(s.attribute_count));
    // The attribute count printed above is not cut: with 20 attributes the line says 20 and lists
    // the first 16.
    const std::size_t attributes = std::min<std::size_t>(s.attribute_count, most_logged_attributes);
    for (std::size_t i = 0; i < attributes; ++i)
        text += fmt::sprintf("%x:%u%s", static_cast<unsigned>(s.attributes[i].format),
                             static_cast<unsigned>(s.attributes[i].offset),
                             i + 1 < attributes ? "," : "");
    const BlendState& b0 = s.blends[0];
    const PolygonState& poly = s.polygon;
    text += fmt::sprintf(
        " ds=%llx blend_on=%x b0=%u,%u,%u,%u,%u,%u logic=%u chanmask=%x alpha=%d,%g "
        "poly=%u,%u,%u,%u pass=%dx%d rs=%d ncol=%d cfmt=0x%x depth=%d dfmt=0x%x vp=%g,%g,%g,%g "
        "sc=%d,%d,%d,%d(%d) ubo=",
        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(s.depth_stencil)),
        s.colour.blend_enables, b0.source_color, b0.destination_color, b0.source_alpha,
        b0.destination_alpha, b0.color_equation, b0.alpha_equation, s.colour.logic_op,
        s.channel_masks.masks, s.colour.alpha_test, s.alpha_reference, poly.cull_face,
        poly.front_face, poly.polygon_mode, poly.offset_enables, d.pass_width, d.pass_height,
        d.pass_scaled ? 1 : 0, s.colour_count, format_of(s.colours[0]), s.depth.live() ? 1 : 0,
        format_of(s.depth), s.viewport.x, s.viewport.y, s.viewport.width, s.viewport.height,
        s.scissor.x, s.scissor.y, s.scissor.width, s.scissor.height, s.scissor_set ? 1 : 0);
    // The position in this array is also the index into the programs and uniform buffers below, so
    // vertex must stay at 0 and fragment at 1.
    const std::pair<const char*, const Stage*> stages[] = {{"vs", d.vertex}, {"fs", d.fragment}};
    for (std::size_t index = 0; index < 2; ++index) {
        const auto [name, stage] = stages[index];
        if (!stage)
            continue;
        text += fmt::sprintf(
            "  %s stage: ssbos 0x%x written 0x%x cbufs 0x%x images 0x%x "
            "from_rec %d\n",
            name, stage->storage_buffers, stage->written_storage, stage->constant_buffers,
            stage->storage_image_units, stage->from_record ? 1 : 0);
        // The storage callback may be empty, in which case only the masks above tell of storage.
        // It is called just for slots that the stage declares.
        for (std::uint32_t slot = 0; slot < logged_storage_slots; ++slot)
            if (stage->storage_buffers >> slot & 1 && d.storage)
                text += binding_line(name, d.storage(index, slot));
    }
    for (std::size_t index = 0; index < 2; ++index) {
        const Stage* stage = stages[index].second;
        if (!stage)
            continue;
        const char letter = index == 0 ? 'v' : 'f';
        // Starts at 1, so bit 0 of the mask is never listed here.
        for (std::uint32_t k = 1; k < logged_constant_buffers; ++k) {
            if (!(stage->constant_buffers >> k & 1))
                continue;
            if (k == 1) {
                // Where the program's constants lie in its code.
                const nvn_program* program = s.programs[index];
                const ProgramStage* code = program ? &program->stages[index] : nullptr;
                // The distance means something only if the constants are a view into the same code
                // bytes. Constants that begin 0x500 bytes in print as code+500; a result of 0 also
                // covers a missing program, no code or no constants.
                const std::ptrdiff_t offset =
                    code && !code->constants.empty() && !code->code.empty()
                        ? code->constants.data() - code->code.data()
                        : 0;
                text += fmt::sprintf("%c1:code+%x ", letter, static_cast<unsigned>(offset));
            } else if (k == 2) {
                text += fmt::sprintf("%c2:c2 ", letter);
            } else {
                // Constant buffers 0 to 2 have no uniform slot, hence the subtraction: buffer 3 is
                // slot 0 and buffer 17 is slot 14.
                const BufferRange& range = s.uniform_buffers[index][k - 3];
                text += fmt::sprintf("%c%d:%llx+%llx ", letter, k,
                                     static_cast<unsigned long long>(range.address),
                                     static_cast<unsigned long long>(range.size));
            }
        }
    }
    text += '\n';
    return text;
}

namespace {

// Floats of guest memory, which the game owns: copied out, never read in place as floats.
std::vector<float> floats_at(std::uint64_t address, std::size_t count) {
    // There is no check for a null address or for length here, so callers must make sure that
    // count times 4 bytes can be read.
    std::vector<float> values(count);
    std::memcpy(values.data(), reinterpret_cast<const void*>(address), count * sizeof(float));
    return values;
}

int program_number(const DrawState& state, std::size_t slot) {
    return state.programs[slot] ? static_cast<int>(state.programs[slot]->serial) : -1;
}

}  // namespace

// Returns one line of state, and a second with matrix, bone and manager values when the matrix can
// be read. The second line is where memory is read, and it is skipped as a whole without a matrix,
// managers included.
std::string shadow_lines(std::int64_t frame, const ShadowDraw& d,
                         const std::array<std::uint64_t, 2>& managers) {
    const DrawState& s = d.state;
    const PolygonState& poly = s.polygon;
    std::string text = fmt::sprintf(
        "SHL %lld ok=%d %s prim=%u count=%d inst=%d vs=#%d fs=#%d targets=%d off=%d ds=%llx "
        "poly=%u,%u,%u,%u polyoff=%g,%g,%g vp=%g,%g,%g,%g(%d) sc=%d,%d,%d,%d(%d) drange=%g,%g "
        "clamp=%d dtex=%p\n",
        static_cast<long long>(frame), d.ready ? 1 : 0, d.elements ? "elements" : "arrays", d.mode,
        d.count, d.instances, program_number(s, 0), program_number(s, 1), s.targets_bound ? 1 : 0,
        s.render_disabled ? 1 : 0,
        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(s.depth_stencil)),
        poly.cull_face, poly.front_face, poly.polygon_mode, poly.offset_enables,
        s.polygon_offset_factor, s.polygon_offset_units, s.polygon_offset_clamp, s.viewport.x,
        s.viewport.y, s.viewport.width, s.viewport.height, s.viewport_changed ? 1 : 0, s.scissor.x,
        s.scissor.y, s.scissor.width, s.scissor.height, s.scissor_set ? 1 : 0, s.depth_range.near,
        s.depth_range.far, s.depth_clamp ? 1 : 0, static_cast<const void*>(s.depth.texture));
    // The game's binding 10 of the vertex stage holds the light's matrix from float 4 on.
    const BufferRange matrix = s.uniform_buffers[0][10];
    // 80 bytes are the 20 floats read next: 4 ahead of the matrix and 16 of the matrix itself.
    if (matrix.size < 80 || matrix.address == 0)
        return text;
    const std::vector<float> m = floats_at(matrix.address, 20);
    // The names in the text count constant buffers as draw_lines() does, 3 above the uniform slot:
    // slot 10 prints as ubo13 and slot 2 below as ubo5. Of the four leading floats only the first
    // is shown.
    text += fmt::sprintf("SHC %lld ubo13=%llx+%llu c0=%g m=", static_cast<long long>(frame),
                         static_cast<unsigned long long>(matrix.address),
                         static_cast<unsigned long long>(matrix.size), m[0]);
    for (int i = 4; i < 20; ++i)
        text += fmt::sprintf("%s%.5g", i == 4 ? "" : ",", m[i]);
    const BufferRange bones = s.uniform_buffers[0][2];
    // 48 bytes hold the 12 floats of one matrix with three rows of four.
    if (bones.size >= 48 && bones.address != 0) {
        const std::vector<float> b = floats_at(bones.address, 12);
        // Takes the last element of each row, which is the translation of the first bone, and adds
        // a 1 to make it a point that the light's matrix can transform.
        const float point[] = {b[3], b[7], b[11], 1};
        float clip[3];
        // Multiplies the point by the first three rows of the light's matrix: row 0 uses floats 4
        // to 7, row 1 uses 8 to 11 and row 2 uses 12 to 15. The fourth row is left out, so the
        // result is not divided by w.
        for (int row = 0; row < 3; ++row)
            clip[row] = m[4 + 4 * row] * point[0] + m[5 + 4 * row] * point[1] +
                        m[6 + 4 * row] * point[2] + m[7 + 4 * row] * point[3];
        text += fmt::sprintf(" bone0=%.4g,%.4g,%.4g clip=%.3f,%.3f,%.3f ubo5=%llx", point[0],
                             point[1], point[2], clip[0], clip[1], clip[2],
                             static_cast<unsigned long long>(bones.address));
    }
    for (std::size_t i = 0; i < managers.size(); ++i) {
        // Zero means no address to read. Any other value must point at 8 readable floats, and the
        // printed number is the position in the array, so skipped entries do not renumber the
        // rest.
        if (managers[i] == 0)
            continue;
        const std::vector<float> f = floats_at(managers[i], 8);
        text += fmt::sprintf(" mgr%d=%g,%g,%g,%g,%g,%g,%g,%g", static_cast<int>(i), f[0], f[1],
                             f[2], f[3], f[4], f[5], f[6], f[7]);
    }
    text += '\n';
    return text;
}

std::string texture_line(const LoggedTexture& t) {
    // Default descriptions stand in for a missing texture or sampler, so the line keeps its shape.
    // The have and smp fields tell whether the values beside them are real.
    const TextureDescription none{};
    const TextureDescription& d = t.texture ? t.texture->description : none;
    const nvn_texture_view& v = t.view;
    // A view replaces only what its flags say it sets. Swizzle, format and level count each fall
    // back to the texture's own value.
    const Swizzle swizzle = v.has(nvn_texture_view::sets_swizzle) ? v.swizzle : d.swizzle;
    const nvn_sampler_desc no_sampler{};
    const nvn_sampler_desc& smp = t.sampler ? *t.sampler : no_sampler;
    // The border colour is stored as raw bits, and its kind says how to read them: 0x3f800000 is 1
    // as a float but 1065353216 as an integer.
    const auto border = [&](std::size_t i) {
        return smp.border_kind == ColorKind::floating
                   ? double(std::bit_cast<float>(smp.border_color[i]))
                   : double(smp.border_color[i]);
    };
    return fmt::sprintf(
        "DLT s%d u%u tex=%p fmt=0x%x %dx%dx%d lv=%d tgt=%d view(fmt=0x%x lvl0=%d nlvl=%d "
        "swz=%d%d%d%d) dim=%d have=%d ok=%d rs=%d smp=%d min=%u mag=%u wrap=%u,%u,%u "
        "lod=%g..%g bias=%g aniso=%g cmode=%u border=%g,%g,%g,%g\n",
        t.stage, t.unit, static_cast<const void*>(t.texture), d.format, d.width, d.height, d.depth,
        d.levels, static_cast<int>(d.target),
        v.has(nvn_texture_view::sets_format) ? v.format : d.format, v.first_level(),
        v.has(nvn_texture_view::sets_levels) ? int(v.level_count) : d.levels, swizzle[0],
        swizzle[1], swizzle[2], swizzle[3], static_cast<int>(t.declared), t.texture ? 1 : 0,
        t.bound ? 1 : 0, t.scaled ? 1 : 0, t.sampler ? 1 : 0, smp.min_filter, smp.mag_filter,
        smp.wrap[0], smp.wrap[1], smp.wrap[2], smp.min_lod, smp.max_lod, smp.lod_bias,
        smp.max_anisotropy, smp.compare_mode, border(0), border(1), border(2), border(3));
}

// Needs a texture: unlike texture_line() it reads the description without a test for null. A
// missing sampler is allowed and prints compare mode and function as 0, so those two mean
// something only where smp is 1.
std::string shadow_texture_line(std::int64_t frame, const LoggedTexture& t) {
    const TextureDescription& d = t.texture->description;
    return fmt::sprintf(
        "SHS %lld stage=%d prog=#%d unit=%u tex=%p fmt=0x%x view_fmt=0x%x dim=%d shadow=%d "
        "smp=%d cmode=%d cfunc=%d layout=%d attached=%d gpu_written=%d\n",
        static_cast<long long>(frame), t.stage, t.program, t.unit,
        static_cast<const void*>(t.texture), d.format,
        t.view.has(nvn_texture_view::sets_format) ? t.view.format : d.format,
        static_cast<int>(t.declared), t.shadow ? 1 : 0, t.sampler ? 1 : 0,
        t.sampler ? t.sampler->compare_mode : 0, t.sampler ? t.sampler->compare_function : 0,
        t.layout, t.attached ? 1 : 0, t.gpu_written ? 1 : 0);
}

}  // namespace ks::gfx::vk
