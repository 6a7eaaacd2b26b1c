/*
 * Predicts the pipeline of a draw by building the same kind of key the table works with and
 * queuing it there. pass_signature runs first and stores the target formats and sample count as
 * the bytes of a partial key; predict copies those bytes back and adds topology, logic op, sample
 * shading and stages. A hash over this state, kept in a table of seen signatures, stops repeated
 * draws early. When both stages are made the finished key is queued, otherwise the programs go
 * along so that a worker can make the stages.
 */
#include "gfx/vulkan/pipelines/pipeline_prediction.h"

#include <cstring>

#include "base/fnv.h"
#include "gfx/vulkan/stages/files/record_file.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ull;
constexpr std::uint32_t most_predicted_primitive = 6;  // triangle fan; quads and above are not
constexpr std::uint32_t formats_per_group = 12;
constexpr std::uint32_t packed_unsigned_integer = 62, packed_signed_integer = 106;

// The multiply between words makes their order count, and the shift brings high bits down, which a
// multiplication alone only carries upwards.
std::uint64_t fold(std::uint64_t m, std::uint64_t word) {
    return (m ^ word ^ (m >> 29)) * multiplier;
}

// Primitives 1 to 3 share the line class. The last case is meant for 4 to 6, since predict turns
// away larger values before asking.
TopologyClass class_of(std::uint32_t primitive) {
    return primitive == 0   ? TopologyClass::points
           : primitive <= 3 ? TopologyClass::lines
                            : TopologyClass::triangles;
}

}  // namespace

// Formats 1 to 48 form four groups and 109 to 120 a fifth. Format 48 has position 47, which is 11
// in its group, so it is a signed integer; 109 has position 0 and is not an integer. Formats
// outside these ranges and the two packed ones also count as not integer.
AttributeKind attribute_kind(std::uint32_t format) {
    // In each group of twelve: 8-bit unorm, snorm, uint, sint, 16-bit float, unorm, snorm, uint,
    // sint, 32-bit float, uint, sint.
    const auto in_group = [](std::uint32_t position) -> AttributeKind {
        switch (position % formats_per_group) {
        case 2:
        case 7:
        case 10: return {true, false};
        case 3:
        case 8:
        case 11: return {true, true};
        default: return {};
        }
    };
    if (format >= 1 && format <= 4 * formats_per_group)
        return in_group(format - 1);
    if (format >= 109 && format < 109 + formats_per_group)
        return in_group(format - 109);
    if (format == packed_unsigned_integer)
        return {true, false};
    if (format == packed_signed_integer)
        return {true, true};
    return {};
}

PipelinePrediction::PipelinePrediction(PipelineTable& table, FormatOf format_of, InputOf input_of,
                                       VertexLayoutTable* layouts)
    : table_(table),
      format_of_(std::move(format_of)),
      input_of_(std::move(input_of)),
      layouts_(layouts) {}

// An empty colour slot keeps its index with an undefined format, so later targets do not move
// down. The sample count is the largest among the bound targets: 4, empty and 1 give 4. The
// signature is written even when the result is false, so the result must be checked before it is
// used.
bool PipelinePrediction::pass_signature(std::span<const ViewedTexture> colors,
                                        const ViewedTexture& depth, PassSignature& signature) {
    std::array<VkFormat, PipeKey::most_targets> formats{};
    std::uint32_t samples = 1;
    const std::size_t count = std::min(colors.size(), formats.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!colors[i].texture)
            continue;
        const TargetFormat target = format_of_(colors[i]);
        formats[i] = target.format;
        samples = std::max(samples, target.samples);
    }
    TargetFormat depth_target;
    if (depth.texture) {
        depth_target = format_of_(depth);
        samples = std::max(samples, depth_target.samples);
    }
    PipeKey key{};
    const bool made = table_.pass_formats(key, {.colours = std::span(formats).first(count),
                                                .depth = depth_target.format,
                                                .samples = samples});
    std::memcpy(signature.data(), &key, sizeof key);
    return made;
}

// The early returns before the seen table is written leave no trace, so such a draw is tried
// afresh the next time it is walked.
void PipelinePrediction::predict(const LookaheadState& state, std::uint32_t primitive) {
    const nvn_program* vertex_program = state.programs[0];
    const nvn_program* fragment_program = state.programs[1];
    const bool baked_input = !table_.features().dynamic_vertex_input;
    if (primitive > most_predicted_primitive || !vertex_program || !state.targets.valid ||
        (baked_input && (!input_of_ || !layouts_)))
        return;
    const PipelineTable::LookedStage vertex_side =
        table_.looked_stage(*vertex_program, StageKind::vertex);
    const PipelineTable::LookedStage fragment_side =
        fragment_program ? table_.looked_stage(*fragment_program, StageKind::fragment)
                         : PipelineTable::LookedStage{};
    if (vertex_side.stage_key == 0 || (fragment_program && fragment_side.stage_key == 0))
        return;

    std::uint32_t integer = 0, is_signed = 0;
    // Bit i of each mask belongs to attribute i: a signed integer at index 2 sets bit 2, value 4,
    // in both.
    for (std::size_t i = 0; i < std::min<std::size_t>(state.attribute_count, 16); ++i) {
        const AttributeKind kind = attribute_kind(state.attributes[i].format);
        integer |= std::uint32_t(kind.integer) << i;
        is_signed |= std::uint32_t(kind.is_signed) << i;
    }
    const TopologyClass topology = class_of(primitive);
    const std::uint8_t per_sample =
        fragment_program ? std::uint8_t(fragment_program->sample_shading.load() & 1) : 0;

    // The vertex half is multiplied before the fragment half is mixed in, since two equal halves
    // would cancel out under a plain exclusive or.
    std::uint64_t a = ((std::uint64_t(vertex_program->serial) << 44) ^ vertex_side.stage_key ^
                       0xcbf29ce484222325ull) *
                      multiplier;
    a ^= a >> 29;
    if (fragment_program)
        a ^= (std::uint64_t(fragment_program->serial) << 44) ^ fragment_side.stage_key;
    std::uint64_t m = a * multiplier;
    m = fold(m, state.targets.signature_hash);
    // The fields sit in separate bits: logic op 3 with sample shading gives 0x10300, with the
    // topology in the low bits.
    m = fold(m, std::uint64_t(state.color.logic_op) << 8 | std::to_underlying(topology) |
                    std::uint64_t(per_sample) << 16);
    m = fold(m, std::uint64_t(integer) << 32 | is_signed);
    m = fold(m, 0);  // the render-state words, 0 at every draw
    m ^= m >> 29;
    // Without dynamic vertex input the streams and attributes are part of the pipeline.
    std::optional<VertexLayout> input;
    if (baked_input) {
        input = input_of_(state);
        if (!input)
            return;
        m ^= fnv1a(record_bytes(*input)) * multiplier;
    }
    // The low bit is forced on so that no signature equals 0, the value of an unused slot. Bits 20
    // to 32 choose the slot; a different signature there is overwritten, and its draw then merely
    // goes through the whole path again.
    const std::uint64_t signature = m | 1;
    std::uint64_t& slot = seen_[(signature >> 20) % seen_slots];
    if (slot == signature) {
        ++counts_.repeated;
        return;
    }
    slot = signature;

    // These bytes are the key pass_signature filled, so the copy has to come before the fields set
    // below.
    PipeKey key;
    std::memcpy(&key, state.targets.signature.data(), sizeof key);
    key.topology = topology;
    key.logic_op = state.color.logic_op;
    key.sample_shading = per_sample;

    // The stages the draw will ask for must be the ones its programs keep: the fragment stage
    // with the all-zero key, the vertex stage with these attributes and the outputs the fragment
    // stage reads.
    const Stage* vertex = vertex_side.kept;
    const Stage* fragment = fragment_side.kept;
    const DrawKey vertex_key{.words = {integer, is_signed, 0, 0}};
    // Outputs the fragment stage reads but the vertex stage does not write, or already has in its
    // key word, are forced. With outputs 0b0011, key word 0b0001 and inputs 0b0111 this gives
    // 0b0101.
    const std::uint32_t forced =
        vertex && fragment ? (~vertex->outputs | vertex->key.key_word) & fragment->inputs : 0;
    const bool ready =
        vertex && vertex->made() && vertex->serves({vertex_key.words, forced}) &&
        (!fragment_program || (fragment && fragment->made() && fragment->serves({})));
    // The layout depends on the locations the vertex stage reads, known only once that stage is
    // made. The input is captured by value so that the function stays usable after predict
    // returns; it is read only where input is baked.
    const auto layout_of = [this, input](std::uint32_t locations) {
        return layouts_->number(for_locations(*input, locations));
    };
    if (ready) {
        if (input) {
            const std::uint32_t layout = layout_of(vertex->inputs);
            // Number 0 means no layout number was given, and a key without one must not be queued.
            if (layout == 0)
                return;
            key.set_vertex_layout_number(layout);
        }
        key.vertex_stage = vertex->serial;
        key.fragment_stage = fragment ? fragment->serial : 0;
        if (table_.queue_predicted(key, *vertex, fragment))
            ++counts_.sent_ahead;
        return;
    }
    // Stages still to make: a worker makes them, then the pipeline.
    if (table_.queue_with_stages(key, *vertex_program, vertex_key, fragment_program,
                                 input ? PipelineTable::LayoutOf(layout_of) : nullptr))
        ++counts_.stages_not_made;
}

}  // namespace ks::gfx::vk
