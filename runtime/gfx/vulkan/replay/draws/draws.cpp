/*
 * Records the game's draws, and the triangles of some clears, into the command buffer. A draw goes
 * through prepare(), which chooses stages, collects bindings, opens the pass, finds the pipeline
 * and records state that differs from what is remembered as bound; then the draw command follows
 * and recorded() counts it. prepare() leaves streams, index range, shifts, written ranges and
 * overrides in members that later steps of the same draw read. The remembered state must match the
 * command buffer, so whatever binds state behind its back has to be followed by forget().
 */
#include "gfx/vulkan/replay/draws/draws.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/printf.h>

#include "base/bit_set.h"
#include "base/env.h"
#include "base/fnv.h"
#include "core/trace.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/replay/draws/own_stages.h"
#include "gfx/vulkan/replay/profile_hooks_wide.h"

namespace ks::gfx::vk {
namespace {

// Puts the game's own uniform binding back once the draw is prepared.
struct ReplacedUniform {
    // Being a destructor, this also runs on the returns of prepare() that leave the draw out, so a
    // replacement cannot reach the next draw.
    StageResources& resources;
    ~ReplacedUniform() { resources.replace_vertex_uniform({}); }
};

// The bit in a fragment stage's key word that asks for the form with the alpha test handled for a
// draw where it matters; stages() sets it.
constexpr std::uint32_t alpha_key_word = 0x80000000u;
// A fragment stage's early-test mode: its translation left the alpha test out of the text.
constexpr std::uint32_t alpha_test_outside = 2;
// How many times collect() gathers a draw's bindings before it gives the draw up.
constexpr std::uint32_t most_collections = 3;
constexpr const char* unshifted_overlap =
    "storage ranges that a tessellation stage writes overlapping at an offset that is not a "
    "multiple of the GPU's storage-buffer offset alignment";
// topology_of() has no entry for this mode: prepare() gives patches their topology itself, since
// they also need tessellation stages.
constexpr std::uint32_t patch_mode = 14;

struct Topology {
    VkPrimitiveTopology topology;
    bool strip;  // restarts wherever the device can restart at all
};

// The game's primitive modes 0 to 6; line loops (2) have no Vulkan topology.
std::optional<Topology> topology_of(std::uint32_t mode) {
    switch (mode) {
    case 0: return Topology{VK_PRIMITIVE_TOPOLOGY_POINT_LIST, false};
    case 1: return Topology{VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false};
    case 3: return Topology{VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, true};
    case 4: return Topology{VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false};
    case 5: return Topology{VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, true};
    case 6: return Topology{VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, true};
    // Mode 2 ends here with the unknown modes, and prepare() then reports the draw as missing and
    // leaves it out.
    default: return std::nullopt;
    }
}

// Must agree with index_log2(), from which the byte size of the index range is computed: there
// too, a type other than 0, 1 or 2 counts as 16-bit.
VkIndexType index_type_of(std::uint32_t type) {
    switch (type) {
    case 0: return VK_INDEX_TYPE_UINT8_EXT;
    case 2: return VK_INDEX_TYPE_UINT32;
    default: return VK_INDEX_TYPE_UINT16;
    }
}

// The game's index types are the log2 of their size; others are read as 16-bit.
std::uint32_t index_log2(std::uint32_t type) { return type <= 2 ? type : 1; }

// For entry points that take a command buffer and one 32-bit value, such as an enum or a VkBool32,
// so that they can go through the same call().
Command1 as_command1(auto function) { return reinterpret_cast<Command1>(function); }

// Adds the time since the step before to each step that ends, when the steps are timed.
class PrepLaps {
public:
    PrepLaps(bool on, PrepTimes& times) : on_(on), times_(times) {
        if (on_)
            last_ = std::chrono::steady_clock::now();
    }
    void ended(PrepStep step) {
        if (!on_)
            return;
        const auto now = std::chrono::steady_clock::now();
        // The exchange makes the end of this step the start of the next, so no time falls between
        // them: steps that end 3 and 5 microseconds after the start are given 3 and 2.
        times_[std::size_t(step)] += now - std::exchange(last_, now);
    }

private:
    const bool on_;
    PrepTimes& times_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

DrawSettings DrawSettings::from_environment() {
    // An unset variable leaves the comparison with the bound state and the store-full draw on, and
    // the timing off. Bit 4 of KS_VK_TEST switches the restart of list topologies off, so a value
    // of 16 does that.
    return {.shadow = env::integer("KS_VK_DYNSHADOW").value_or(1) != 0,
            .prep_time = env::integer("KS_VK_PREPTIME").value_or(0) != 0,
            .restart_lists = (env::integer("KS_VK_TEST").value_or(0) & (1 << 4)) == 0,
            .tests = StateTests::from_bits(env::integer("KS_VK_TEST").value_or(0)),
            .tessellation_test = int(env::integer("KS_VK_TESS_ALT").value_or(0)),
            .store_full = env::integer("KS_VK_STOREFULL").value_or(1) != 0,
            .tag_dumps = TagDumps::from_environment(),
            .storage_watch = StorageWatchSettings::from_environment()};
}

// features_ and attribute_offset_limit_ are read from parts_, not from the moved argument, so
// parts_ has to be declared before them in the class.
Draws::Draws(DrawParts parts, DrawSettings settings)
    : parts_(std::move(parts)),
      settings_(settings),
      features_(parts_.dynamic.features()),
      attribute_offset_limit_(parts_.device.limits().maxVertexInputAttributeOffset) {
    // The stream keeps a reference to this object until the destructor takes it back, so the
    // stream must outlive it.
    parts_.stream.add_listener(*this);
}

Draws::~Draws() { parts_.stream.remove_listener(*this); }

// Makes the next draw record its state anew, because nothing compares equal afterwards.
// input_number_ may keep its value: bind_vertex_input() asks input_valid_ first. Needed after
// own_triangle() and after a watch that recorded commands of its own.
void Draws::forget() {
    bound_pipeline_ = VK_NULL_HANDLE;
    topology_.reset();
    restart_.reset();
    input_valid_ = false;
    vertex_buffers_.clear();
    vertex_offsets_.clear();
    bound_index_.reset();
    parts_.dynamic.forget();
    parts_.descriptors.forget();
}

// A repeated draw was counted the first time, so it leaves the counter alone, as recorded() does
// for one that is drawn.
void Draws::skip() {
    if (!again_)
        ++counters_.skipped;
}

void Draws::log_skip(const char* reason) {
    // Tested first, as formatting the line would cost time in frames that are not logged. A stage
    // without a program is shown as -1.
    if (!parts_.log.on())
        return;
    const DrawState& state = parts_.state;
    const auto number = [&](StageKind kind) {
        const nvn_program* program = state.programs[std::to_underlying(kind)];
        return program ? static_cast<int>(program->serial) : -1;
    };
    parts_.log.line(fmt::sprintf("DLS f%lld skipped: %s (vs #%d fs #%d, viewport %g,%g %gx%g)\n",
                                 static_cast<long long>(parts_.log.frame()), reason,
                                 number(StageKind::vertex), number(StageKind::fragment),
                                 state.viewport.x, state.viewport.y, state.viewport.width,
                                 state.viewport.height));
}

void Draws::checkpoint(CheckpointKind kind, const Stages& stages) {
    if (!parts_.checkpoints || !parts_.device.caps().checkpoints)
        return;
    // A stage that the draw does not have is marked with a hash of 0. The control stage is not
    // among the three.
    const auto hash = [](const Stage* stage) { return stage ? stage->variant_hash : 0; };
    checkpoint_mark(
        parts_.device.calls(), parts_.stream.recording(), *parts_.checkpoints,
        {.frame = parts_.log.frame(),
         .draw = std::uint32_t(counters_.frame_draws),
         .kind = kind,
         .stages = {hash(stages.vertex), hash(stages.fragment), hash(stages.evaluation)}});
}

// A run of frames with tessellated draws ends with the first frame without one.
void Draws::end_tessellated_run(std::int64_t frame) {
    // A last frame of -1 means that no run is open, which also keeps a run from being written
    // twice. With tessellated draws in frames 5 to 7, a call with 7 changes nothing and a call
    // with 8 writes 5..7.
    if (tessellated_last_ < 0 || frame <= tessellated_last_)
        return;
    parts_.log.line(fmt::sprintf("nvn_vk: tessellated draws in frames %lld..%lld: %lld\n",
                                 static_cast<long long>(tessellated_first_),
                                 static_cast<long long>(tessellated_last_),
                                 static_cast<long long>(tessellated_run_)));
    tessellated_last_ = -1;
}

void Draws::frame_ended() {
    // Draw numbers in the checkpoints start again with the frame. The run is only closed here if
    // the log's frame number is already past the last tessellated frame.
    counters_.frame_draws = 0;
    end_tessellated_run(parts_.log.frame());
}

// The frames with tessellated draws come out as runs, and each tessellated pipeline once.
void Draws::note_tessellated(const Pipeline& pipeline) {
    ++counters_.tessellated;
    const std::int64_t frame = parts_.log.frame();
    // One less than the current frame, so that neighbouring frames join: with 7 as the last
    // tessellated frame, frame 8 passes 7 and the run goes on, while frame 9 passes 8 and ends it
    // before a new one starts.
    end_tessellated_run(frame - 1);
    if (tessellated_last_ < 0) {
        tessellated_first_ = frame;
        tessellated_run_ = 0;
    }
    tessellated_last_ = frame;
    ++tessellated_run_;
    // Pipelines are told apart by handle and numbered from 1 in the order in which they are first
    // drawn with.
    if (tessellated_pipelines_.contains(pipeline.handle))
        return;
    const std::uint64_t number = ++counters_.tessellated_pipelines;
    tessellated_pipelines_.emplace(pipeline.handle, number);
    const DrawState& state = parts_.state;
    const auto program = [&](StageKind kind) {
        const nvn_program* made = state.programs[std::to_underlying(kind)];
        return made ? static_cast<int>(made->serial) : -1;
    };
    parts_.log.line(fmt::sprintf(
        "nvn_vk: tessellated pipeline %lld at frame %lld: programs #%d / #%d / #%d / #%d "
        "(vertex / control / evaluation / fragment), patch size %u\n",
        static_cast<long long>(number), static_cast<long long>(frame), program(StageKind::vertex),
        program(StageKind::tess_control), program(StageKind::tess_evaluation),
        program(StageKind::fragment), static_cast<unsigned>(state.patch_size)));
}

void Draws::log_draw(const DrawView& draw, const Stages& stages) {
    const DrawState& state = parts_.state;
    const AreaSize area = parts_.passes.area();
    parts_.log.draw(
        {.mode = draw.mode,
         .state = state,
         .vertex = stages.vertex,
         .fragment = stages.fragment,
         .pass_width = area.width,
         .pass_height = area.height,
         .pass_scaled = parts_.passes.scale().scaled(),
         .storage = [&](std::size_t stage, std::uint32_t slot) {
             // The lambda refers to locals of this call, so the log may use it only until draw()
             // returns. Stage 0 is the vertex stage and any other number is taken as the fragment
             // stage. The written bit is picked by slot: a mask of binary 1000 gives true for slot
             // 3.
             const BufferRange range = state.storage_buffers[stage][slot];
             const Stage* made = stage == 0 ? stages.vertex : stages.fragment;
             const GuestRange guest{range.address, range.size};
             return LoggedBinding{
                 .slot = slot,
                 .address = range.address,
                 .size = range.size,
                 .written = made && (made->written_storage >> slot & 1) != 0,
                 .in_live_buffer = range.size != 0 && parts_.coherence.live_buffer_holding(guest),
                 .words = range.address ? parts_.coherence.first_words(guest) : std::nullopt};
         }});
}

// Runs for draws that were left out as well, which keeps the numbering complete; `ready` tells
// them apart. A repeated draw takes no number.
void Draws::tag(TaggedDraw draw) {
    if (!tagging() || again_)
        return;
    const DrawState& state = parts_.state;
    draw.frame = parts_.markers->nvn_drawtag_frame();
    draw.number = parts_.markers->nvn_drawtag_count_draw();
    parts_.log.line(tag_line(draw, state, settings_.tag_dumps));
    TaggedBindings bindings{.pass_width = parts_.passes.area().width,
                            .pass_height = parts_.passes.area().height,
                            .ring_generation = parts_.ring ? parts_.ring->restarts() : 0};
    // index_ and streams_ may still describe an earlier draw when this one was not prepared, so
    // they are read only for a ready draw. The shift turns a count into bytes: 6 indices of type 1
    // are 12 bytes.
    if (draw.ready && draw.index_type >= 0)
        bindings.indices = bound_bytes(index_, std::uint64_t(draw.count) << draw.index_type);
    const std::span attributes(state.attributes.data(), state.attribute_count);
    if (draw.ready)
        for (const unsigned stream : BitSet(attribute_masks(attributes).streams))
            if (streams_[stream].buffer)
                bindings.streams.emplace_back(
                    stream, bound_bytes(streams_[stream], state.vertex_buffers[stream].size));
    for (std::uint32_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i].format == 0)
            continue;
        const VkFormat format = vertex_format_vk(attributes[i].format);
        // The format's number is logged even when the device cannot fetch it from a vertex buffer;
        // the flag beside it says so. An undefined format is never looked up on the device.
        bindings.formats.push_back({i, std::uint32_t(format),
                                    format != VK_FORMAT_UNDEFINED &&
                                        (parts_.device.format_properties(format).bufferFeatures &
                                         VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) != 0});
    }
    parts_.log.line(tag_bindings_line(draw.frame, draw.number, bindings, state));
}

// The ring's bytes are read through its mapping; a compute buffer's are not hashed.
BoundBytes Draws::bound_bytes(const BufferDescriptor& descriptor, std::uint64_t size) const {
    // The bytes are hashed only if the whole range lies inside the mapped ring. While draws are
    // tagged, vertex_range() passes the kept buffers over, so ranges that would come from them are
    // streamed and can be hashed here.
    if (parts_.ring && descriptor.buffer == parts_.ring->buffer().handle() &&
        parts_.ring->buffer().mapped() && descriptor.offset + size <= parts_.ring->buffer().size())
        return {
            "ring", descriptor.offset,
            fnv1a(ByteView(reinterpret_cast<const std::uint8_t*>(parts_.ring->buffer().mapped()) +
                               descriptor.offset,
                           size))};
    return {"cb", descriptor.offset, 0};
}

void Draws::recorded(bool indexed, std::uint64_t amount, std::int32_t instances) {
    if (again_)
        return;
    // Called after the draw command, with the members that prepare() left for it. Instances
    // multiply the primitive count, with at least one assumed: 36 vertices in 10 instances add
    // 360, in 0 instances 36. The closing checkpoint names the stages of the prepared draw.
    ++counters_.draws;
    ++counters_.frame_draws;
    counters_.computed_vertex_draws += streams_from_compute_;
    parts_.log.primitives(indexed, amount * std::uint64_t(std::max(instances, 1)));
    checkpoint(CheckpointKind::end, last_stages_);
}

// Answers for the last prepared draw: its fragment stage stores images and uses no storage
// buffers, and the open pass is drawn below the game's size in at least one direction. A scale of
// 0.5 qualifies, since fewer fragments then run their stores; a scale of 1 does not.
bool Draws::store_full_wanted() const {
    if (!settings_.store_full || !last_stores_images_ || !parts_.passes.is_open())
        return false;
    const PassScale scale = parts_.passes.scale();
    return scale.x < 1 || scale.y < 1;
}

const Stage* Draws::stage_for(nvn_program& program, StageKind kind, DrawKey key,
                              const Stage* next) {
    // The word is a mask of the locations that the next stage reads and this one does not write by
    // itself. It is remembered for each program and kind, so a later draw with the same partner
    // gets the right form at the first request.
    std::uint32_t& word = stage_words_[{&program, kind}];
    key.key_word = word;
    const Stage* made = parts_.pipelines.draw_stage(program, kind, key);
    if (!made)
        return refuse_unmade();
    // With outputs 0011, next inputs 0111 and a word of 0, the mask is 0100 and the stage is asked
    // for again. That form may count location 2 among its outputs; the "| word" keeps the bit
    // wanted, without which the mask would fall back to 0 and the two forms would alternate.
    const std::uint32_t wanted = next ? (~made->outputs | word) & next->inputs : 0;
    if (wanted == word)
        return made;
    // Stored before the request, so that the next draw starts with this form even if the stage is
    // not there yet.
    word = key.key_word = wanted;
    made = parts_.pipelines.draw_stage(program, kind, key);
    return made ? made : refuse_unmade();
}

// Patches without an evaluation stage or with a patch size out of range, and tessellation stages
// bound for a draw of another kind.
void Draws::refuse_tessellated(std::uint32_t mode) {
    missing(fmt::format("a draw with NVN primitive type {} and a tessellation stage (without the "
                        "other one, or not patches)",
                        mode)
                .c_str());
}

// A stage left out for now leaves the draw out quietly; one that could not be made is refused.
const Stage* Draws::refuse_unmade() {
    if (parts_.pipelines.why_no_stage() == NoStage::failed)
        missing(
            "a draw whose vertex, fragment or tessellation stage could not be translated or "
            "compiled (the log names the stage)");
    return nullptr;
}

// Stages are chosen from the last to the first, fragment, evaluation, control, vertex, because
// stage_for() needs the inputs of the stage that follows. An empty result leaves the draw out.
std::optional<Draws::Stages> Draws::stages(const AttributeMasks& masks, std::uint32_t mode) {
    const DrawState& state = parts_.state;
    const auto program = [&](StageKind kind) { return state.programs[std::to_underlying(kind)]; };
    nvn_program* vertex_program = program(StageKind::vertex);
    nvn_program* fragment_program = program(StageKind::fragment);
    nvn_program* control_program = program(StageKind::tess_control);
    nvn_program* evaluation_program = program(StageKind::tess_evaluation);
    if (!vertex_program) {
        if (parts_.log.on())
            parts_.log.line(
                fmt::sprintf("DLS f%lld skipped: no vertex program (fragment #%d)\n",
                             static_cast<long long>(parts_.log.frame()),
                             fragment_program ? static_cast<int>(fragment_program->serial) : -1));
        return std::nullopt;
    }
    if (program(StageKind::geometry)) {
        missing("a draw with a geometry stage");
        return std::nullopt;
    }
    // Without a control stage of its own, a patch is tessellated at the default levels.
    const bool patches = mode == patch_mode;
    const bool tessellated = evaluation_program != nullptr;
    // Patches and an evaluation program must come together, and a control program needs both.
    // Patches with an evaluation program alone pass, and default_control() fills the gap below.
    // The code after this relies on it: with patches, both tessellation stages exist.
    if (patches != tessellated || (!tessellated && control_program)) {
        refuse_tessellated(mode);
        return std::nullopt;
    }
    Stages made;
    // Key words k2 and k3 of every stage hold the integer and signed masks of the textures bound
    // to it: the translation declares an integer unit's sampler as an integer sampler, which
    // Vulkan needs for an integer view (VUID-vkCmdDraw-format-07753), so a stage made for a float
    // texture cannot serve a draw that binds an integer one to the same unit. Mask B keeps only
    // the units the code samples.
    const auto texture_words = [&](StageKind kind) {
        const StageTextures& textures =
            parts_.texture_bindings.stage(std::to_underlying(kind) % stage_count);
        return std::pair(textures.integer_mask, textures.signed_mask);
    };
    // The second tessellation test paints patches magenta in odd frames, so that they flicker
    // against the normal picture.
    if (patches && settings_.tessellation_test == 2 && parts_.log.frame() % 2 != 0) {
        if (!(made.fragment = magenta_fragment()))
            return std::nullopt;
    } else if (fragment_program) {
        // If the alpha test always passes and alpha to coverage is off, the plain form is enough
        // and the key word stays 0.
        const bool alpha_matters =
            state.colour.alpha_test != compare_always || state.multisample.alpha_to_coverage != 0;
        const auto [integer, is_signed] = texture_words(StageKind::fragment);
        // The plain form tests the alpha itself unless its translation left the test out: only
        // then, or where the stage made last was already the alpha form, is that form asked for.
        DrawKey key{.words = {0, 0, integer, is_signed},
                    .key_word = alpha_matters && fragment_alpha_form_ ? alpha_key_word : 0};
        made.fragment = parts_.pipelines.draw_stage(*fragment_program, StageKind::fragment, key);
        // The plain form reports that its alpha test was left out, so the same stage is requested
        // again with the alpha bit. A request that carried the bit from the start is not repeated.
        if (made.fragment && alpha_matters && key.key_word == 0 &&
            made.fragment->early_fragment_tests == alpha_test_outside) {
            key.key_word = alpha_key_word;
            made.fragment =
                parts_.pipelines.draw_stage(*fragment_program, StageKind::fragment, key);
        }
        if (!made.fragment) {
            refuse_unmade();
            return std::nullopt;
        }
        // A guess for the next draw, whichever program it uses: after an alpha form, the next draw
        // that needs alpha asks for that form at once and saves the plain request.
        fragment_alpha_form_ = key.key_word == alpha_key_word;
    }
    // Null for a draw without a fragment program. stage_for() then wants no added outputs from the
    // stage before it.
    const Stage* next = made.fragment;
    if (tessellated) {
        // The evaluation stage comes first, and its program is known to exist here. So `next` is
        // the evaluation stage when the control stage's turn comes, and default_control() can be
        // given it by reference.
        for (const StageKind kind : {StageKind::tess_evaluation, StageKind::tess_control}) {
            const Stage* stage = nullptr;
            if (program(kind)) {
                const auto [integer, is_signed] = texture_words(kind);
                stage =
                    stage_for(*program(kind), kind, {.words = {0, 0, integer, is_signed}}, next);
            } else {
                stage = default_control(*next);
            }
            if (!stage)
                return std::nullopt;
            (kind == StageKind::tess_control ? made.control : made.evaluation) = stage;
            next = stage;
        }
    }
    const auto [integer, is_signed] = texture_words(StageKind::vertex);
    // The vertex stage's first two words hold the integer and signed masks of the attributes,
    // which the other stages leave at 0.
    made.vertex = stage_for(*vertex_program, StageKind::vertex,
                            {.words = {masks.integer, masks.is_signed, integer, is_signed}}, next);
    if (!made.vertex)
        return std::nullopt;
    return made;
}

const Stage* Draws::default_control(const Stage& evaluation) {
    const DrawState& state = parts_.state;
    // The patch size and the levels are written into the text, so a draw with other values asks
    // for another stage. The stage takes in and passes on exactly the locations that the
    // evaluation stage reads.
    const std::string text =
        default_control_glsl(std::uint32_t(state.patch_size), evaluation.inputs,
                             {.outer = state.outer_levels, .inner = state.inner_levels});
    return parts_.pipelines.own_stage(StageKind::tess_control, text, evaluation.inputs,
                                      evaluation.inputs, "the default tessellation levels");
}

const Stage* Draws::magenta_fragment() {
    return parts_.pipelines.own_stage(StageKind::fragment, magenta_fragment_glsl, 0, 1,
                                      "test: magenta fragment stage");
}

bool Draws::stencil_clear(std::uint32_t mask, std::uint32_t value, const PixelRectangle& area) {
    constexpr CoreDynamicValues::StencilFace replace{VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_REPLACE,
                                                     VK_STENCIL_OP_REPLACE, VK_COMPARE_OP_ALWAYS};
    // Without a fragment stage and with empty write masks, no colour changes. The comparison
    // always passes and every outcome replaces, so only the write mask decides which bits change:
    // mask 0x0F and value 0x35 turn a stored 0xA0 into 0xA5.
    return own_triangle(nullptr, 0,
                        {.compare_masks = {0xFF, 0xFF},
                         .write_masks = {mask, mask},
                         .references = {value, value},
                         .depth_compare = VK_COMPARE_OP_ALWAYS,
                         .stencil_test = true,
                         .stencil_ops = {replace, replace}},
                        area);
}

bool Draws::masked_clear(const cmd::ClearColor& clear, const PixelRectangle& area) {
    const Stage* fragment = parts_.pipelines.own_stage(
        StageKind::fragment, clear_fragment_glsl(clear.target, clear.kind, clear.color), 0,
        1u << clear.target, "colour clear of some channels");
    if (!fragment)
        return false;
    // Write masks are packed four bits to a target: channels 0111 of target 2 become 0x700, which
    // leaves the other targets untouched.
    return own_triangle(fragment, (clear.channel_mask & 0xF) << (4 * clear.target),
                        {.depth_compare = VK_COMPARE_OP_ALWAYS}, area);
}

// Draws one triangle with the formats and the size of the pass as it stands; it opens none itself.
// False means that nothing was recorded. The viewport and scissor in `core` are overwritten, so
// callers need not fill them in.
bool Draws::own_triangle(const Stage* fragment, std::uint32_t write_masks, CoreDynamicValues core,
                         const PixelRectangle& area) {
    const Stage* vertex = parts_.pipelines.own_stage(StageKind::vertex, stencil_clear_vertex_glsl,
                                                     0, 0, "internal stencil clear");
    if (!vertex)
        fatal("the internal stencil-clear vertex shader does not compile");
    PipeKey key{};
    key.vertex_stage = vertex->serial;
    // A serial of 0 stands for no fragment stage.
    key.fragment_stage = fragment ? fragment->serial : 0;
    if (!parts_.pipelines.pass_formats(key, parts_.passes.formats()))
        return false;
    key.topology = TopologyClass::triangles;
    // Where these values cannot be set dynamically, they are part of the pipeline and so must be
    // part of its key. Otherwise the recorded dynamic values below carry them.
    if (!features_.state3) {
        key.sample_mask = ~0u;
        key.polygon_mode = 2;
        key.write_masks = write_masks;
    }
    if (parts_.vertex_layouts) {
        // A layout number is needed even for a triangle without attributes, as the pipeline then
        // holds the vertex input. A number of 0 means that there is none to give.
        const std::uint32_t number = parts_.vertex_layouts->number(VertexLayout{});
        if (number == 0)
            return false;
        key.set_vertex_layout_number(number);
    }
    const Pipeline* pipeline = parts_.pipelines.pipeline(key, vertex, fragment);
    if (!pipeline || !pipeline->handle)
        return false;
    parts_.commands.bind_pipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->handle);
    const AreaSize pass = parts_.passes.area();
    // The triangle is laid over the whole pass, and the scissor cuts it down to the area to be
    // cleared.
    core.viewport = {0, 0, float(pass.width), float(pass.height), 0, 1};
    core.scissor = {{area.x, area.y}, {std::uint32_t(area.width), std::uint32_t(area.height)}};
    parts_.dynamic.record(core);
    BlendDynamicValues blend{.targets = key.colour_targets,
                             .samples = VkSampleCountFlagBits(key.samples)};
    // One times the source plus zero times the target writes the clear colour as it is. The masks
    // are unpacked again: 0x700 gives target 2 the mask 7 and the others 0.
    blend.equations.fill({VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                          VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD});
    for (std::uint32_t j = 0; j < colour_target_count; ++j)
        blend.write_masks[j] = (write_masks >> (4 * j)) & 0xF;
    parts_.dynamic.record(blend);
    const DeviceCalls& vk = parts_.device.calls();
    parts_.commands.call(as_command1(vk.vkCmdSetPrimitiveTopology),
                         VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    parts_.commands.call(as_command1(vk.vkCmdSetPrimitiveRestartEnable), VK_FALSE);
    // Where vertex input is dynamic, the attributes of the draw before would still be set, so an
    // empty input replaces them. With numbered layouts the pipeline already says so.
    if (!parts_.vertex_layouts)
        parts_.commands.set_vertex_input({}, {});
    parts_.commands.draw(3, 1, 0, 0);
    // Everything above is the triangle's: the game's next draw sets its own again.
    forget();
    return true;
}

// Gathers the draw's descriptors into list_, its vertex streams into streams_ and its index range
// into index_, and registers what its shaders write. Offsets into the stream ring hold only until
// the ring starts again, so the whole collection is repeated if that happened meanwhile. False
// leaves the draw out.
bool Draws::collect(const Stages& stages, const AttributeMasks& masks,
                    const std::optional<Indices>& indices) {
    const DrawState& state = parts_.state;
    StageResources& resources = parts_.resources;
    // Stages of our own bind nothing.
    const auto of_game = [&](const Stage* stage) {
        return stage && state.programs[std::to_underlying(stage->kind)] ? stage : nullptr;
    };
    // The position is the stage number used for the state's arrays, so the empty geometry place
    // has to stay. A stage made here, such as the magenta fragment stage, is dropped even when the
    // game has a program bound in its place only if that program is absent; the vertex and
    // evaluation stages come from the game's programs.
    const Stage* const drawn[] = {stages.vertex, of_game(stages.fragment), nullptr,
                                  of_game(stages.control), stages.evaluation};
    for (std::uint32_t attempt = 0;; ++attempt) {
        // Taken before anything is put into the ring: the epoch shows whether it started again,
        // the counters how much this attempt put there.
        const BindingEpoch before = resources.epoch();
        const RingCounters put_before = parts_.ring ? parts_.ring->counters() : RingCounters{};
        resources.begin_collection();
        list_.clear();
        written_.clear();
        for (std::uint32_t slot = 0; slot < std::size(drawn); ++slot)
            if (drawn[slot])
                resources.textures(*drawn[slot], list_);
        for (std::uint32_t slot = 0; slot < std::size(drawn); ++slot)
            if (drawn[slot] && !resources.images(slot, *drawn[slot], list_))
                return false;
        for (std::uint32_t slot = 0; slot < std::size(drawn); ++slot)
            if (drawn[slot])
                resources.buffers(slot, *state.programs[std::to_underlying(drawn[slot]->kind)],
                                  *drawn[slot], list_, drawn[slot]->written_storage);
        streams_from_compute_ = false;
        streams_kept_ = 0;
        for (const unsigned stream : BitSet(masks.streams)) {
            const BufferRange range = state.vertex_buffers[stream];
            // An empty range gives a descriptor without a buffer, for which bind_vertex_input()
            // binds the null buffer. Vertex data needs no offset alignment here, hence the 1.
            streams_[stream] =
                range.empty() ? BufferDescriptor{} : vertex_range(stream, range, 1, true);
            streams_from_compute_ |= range_from_compute_;
            // One bit for each stream that came from a kept buffer. prepare() reads it to hold
            // those buffers longer if the watch wants to draw with them again.
            streams_kept_ |= std::uint32_t(range_kept_) << stream;
        }
        // Replaced bytes take the place of whatever was found for stream 0. Its kept bit is
        // cleared because the buffer bound now is not the kept one.
        if (!overrides_.stream0.empty() && (masks.streams & 1)) {
            streams_[0] = resources.bytes_for(0, overrides_.stream0);
            streams_kept_ &= ~1u;
        }
        if (indices) {
            // Vulkan wants an index buffer offset that is a multiple of the index size, so the
            // alignment is 1, 2 or 4 bytes for types 0, 1 and 2.
            index_ = vertex_range(0, indices->range, 1u << indices->type,
                                  parts_.kept && parts_.kept->settings().indices);
            index_kept_ = range_kept_;
        }
        // After every read: a read may land what a write binding returned.
        struct WrittenSlot {
            std::uint32_t stage, slot;
        };
        std::vector<WrittenSlot> slots;
        for (std::uint32_t stage = 0; stage < std::size(drawn); ++stage) {
            if (!drawn[stage])
                continue;
            // Only slots that the stage both declares and writes, among the first 16.
            for (const unsigned k :
                 BitSet(drawn[stage]->written_storage & drawn[stage]->storage_buffers & 0xFFFFu)) {
                const BufferRange range = state.storage_buffers[stage][k];
                written_.push_back({range.address, range.size});
                slots.push_back({stage, k});
            }
        }
        std::vector<GuestRange> bound_ranges;
        std::vector<WrittenSlot> bound_slots;
        for (std::size_t i = 0; i < written_.size(); ++i) {
            // Slots without a range get an empty descriptor and are kept out of the write request.
            // bound_slots grows along with bound_ranges, so entry i of the result below belongs to
            // slot i of bound_slots.
            if (written_[i].empty()) {
                list_.add_buffer(resources.guest_range(
                    storage_buffer_binding(slots[i].stage, slots[i].slot), {}));
            } else {
                bound_ranges.push_back(written_[i]);
                bound_slots.push_back(slots[i]);
            }
        }
        shifts_ = {};
        if (!bound_ranges.empty()) {
            // The ranges go in as one request, so that those that overlap are settled together. A
            // result without a buffer means that a range could not be bound, and the draw is left
            // out.
            const std::vector<Binding> made = parts_.coherence.gpu_write(
                bound_ranges, parts_.device.limits().minStorageBufferOffsetAlignment);
            if (std::ranges::any_of(made, [](const Binding& b) { return b.buffer == 0; })) {
                missing(unbindable_overlap);
                return false;
            }
            for (std::size_t i = 0; i < made.size(); ++i) {
                const auto [stage, slot] = bound_slots[i];
                // A shift is the distance in bytes between the bound offset and the range's true
                // start, for a range that does not begin at an aligned offset. Shaders add it in
                // 32-bit words, so 16 bytes become 4. A stage whose translation takes no shifts
                // cannot be drawn with one.
                if (made[i].shift != 0) {
                    if (!mx_has_storage_shifts(nvn_shader_stage(stage))) {
                        missing(unshifted_overlap);
                        return false;
                    }
                    shifts_[stage].words[slot] = std::uint8_t(made[i].shift / 4);
                }
                list_.add_buffer(resources.written(storage_buffer_binding(stage, slot), made[i],
                                                   bound_ranges[i].size));
            }
        }
        // An unchanged epoch proves that the ring did not start again, so the offsets gathered in
        // this attempt still hold.
        if (resources.epoch() == before)
            return true;
        ++counters_.collected_again;
        // The ring started again under the bindings: the next collection starts in a ring with
        // room for all that this one put, so that it does not start again under them too.
        if (parts_.ring) {
            // Each put may lose up to one alignment to padding, so that much is added for each. If
            // the alignment were 256, 1000 bytes in 5 puts would ask for 1000 + 5 * 256 = 2280
            // bytes.
            const RingCounters& put = parts_.ring->counters();
            parts_.ring->make_room(put.put_bytes - put_before.put_bytes +
                                   (put.puts - put_before.puts) * StreamRing::alignment);
        }
        // Drawn from bindings the ring has since written over, the draw would read what others
        // put there.
        if (attempt + 1 == most_collections) {
            ++counters_.stale_bindings;
            static LimitedLog stale(10);
            stale.print(
                "nvn_vk: a draw left out: its bindings went stale in each of its %u collections "
                "(the "
                "stream ring started again)\n",
                most_collections);
            return false;
        }
    }
}

// A range that touches no results of the GPU from a kept buffer, else from a compute buffer when
// one holds it, else streamed with the pending copies into it made into the ring copy.
BufferDescriptor Draws::vertex_range(std::uint32_t binding, BufferRange range,
                                     VkDeviceSize alignment, bool kept) {
    // Both flags describe only the latest call, so collect() copies them out before it asks for
    // the next range. At most one of them is set; neither is for a range streamed through the
    // ring.
    range_from_compute_ = range_kept_ = false;
    StageResources& resources = parts_.resources;
    // A kept copy is used only while the range touches no GPU results, which it would not contain.
    // Tagged draws avoid it because bound_bytes() can hash only bytes in the ring.
    if (kept && parts_.kept && !tagging() &&
        !parts_.coherence.vrc_cb_touch({range.address, range.size}))
        if (auto held = parts_.kept->get(binding, range)) {
            range_kept_ = true;
            return *held;
        }
    if (auto computed = resources.from_compute(binding, range, alignment)) {
        range_from_compute_ = true;
        return *computed;
    }
    return resources.ring_range(binding, range, resources.patches());
}

// The key names what the pipeline has fixed; whatever the GPU can set dynamically stays out of it,
// so that draws differing only there share a pipeline. An empty result leaves the draw out. The
// pass must be open, as its formats go into the key.
std::optional<PipeKey> Draws::pipeline_key(const Stages& stages, std::uint32_t mode,
                                           const VertexInputDescription& input) {
    const DrawState& state = parts_.state;
    PipeKey key{};
    key.vertex_stage = stages.vertex->serial;
    key.fragment_stage = stages.fragment ? stages.fragment->serial : 0;
    // A pass without targets draws over the viewport, for the fragments' stores alone.
    if (!parts_.pipelines.pass_formats(key, parts_.passes.formats()) && state.targets_bound)
        return std::nullopt;
    key.topology = topology_class(mode, stages.control != nullptr);
    key.logic_op = state.colour.logic_op & 0xF;
    const nvn_program* fragment = state.programs[std::to_underlying(StageKind::fragment)];
    key.sample_shading = fragment && fragment->sample_shading == 1;
    // Without this dynamic state, blending, masks, samples and polygon mode belong to the
    // pipeline. Write masks take four bits a target, so a full mask on target 1 adds 0xF0; blend
    // enables take one bit a target.
    if (!features_.state3) {
        for (std::uint32_t j = 0; j < key.colour_targets; ++j) {
            const BlendState& blend = state.blends[j];
            key.write_masks |= state.channel_masks.of(j) << (4 * j);
            key.blend_enables |= std::uint8_t(state.colour.blends(j)) << j;
            key.blend[j] = {blend.source_color,      blend.destination_color, blend.source_alpha,
                            blend.destination_alpha, blend.color_equation,    blend.alpha_equation};
        }
        key.sample_mask = state.sample_mask;
        key.polygon_mode = std::min<std::uint8_t>(state.polygon.polygon_mode, 2);
        // Depth clamping may be switched on only where the device has the feature, so the game's
        // wish alone is not enough.
        key.depth_clamp = state.depth_clamp && parts_.device.features().core.features.depthClamp;
    }
    // A feature of its own: alpha to coverage can belong in the key even where the values above
    // are dynamic.
    if (!features_.dynamic_alpha_to_coverage)
        key.alpha_to_coverage = state.multisample.alpha_to_coverage != 0;
    if (parts_.vertex_layouts) {
        // The layout is cut to the inputs that the vertex stage reads, so attributes it ignores
        // need not lead to another number.
        const std::uint32_t number =
            parts_.vertex_layouts->number(input.layout(stages.vertex->inputs));
        if (number == 0) {
            missing("more than 16384 vertex layouts (GPU without dynamic vertex input)");
            return std::nullopt;
        }
        key.set_vertex_layout_number(number);
    }
    return key;
}

const AttributeMasks& Draws::attribute_masks_now() {
    const DrawState& state = parts_.state;
    // The serial counts up when the attributes or streams change, so an equal serial means that
    // the masks still hold. A state change that does not raise it would leave old masks in use.
    // The returned reference is to the cache itself.
    if (built_.masks_serial != state.vertex_state_serial) {
        built_.masks = attribute_masks(std::span(state.attributes.data(), state.attribute_count));
        built_.masks_serial = state.vertex_state_serial;
    }
    return built_.masks;
}

const VertexInputDescription& Draws::vertex_input_now(std::uint32_t bound,
                                                      const AttributeMasks& masks) {
    const DrawState& state = parts_.state;
    // The set of streams with a range matters besides the serial, since the serial does not cover
    // the buffers bound. The build number goes up with each rebuild and lets bind_vertex_input()
    // recognise an unchanged description by one comparison.
    if (!settings_.shadow || built_.input_serial != state.vertex_state_serial ||
        built_.bound != bound) {
        built_.input = vertex_input_build(std::span(state.attributes.data(), state.attribute_count),
                                          state.streams, bound, masks, attribute_offset_limit_);
        built_.input_serial = state.vertex_state_serial;
        built_.bound = bound;
        ++built_.number;
    }
    return built_.input;
}

void Draws::bind_vertex_input(const VertexInputDescription& input) {
    const std::uint32_t count = input.binding_count;
    // The build number is compared first as the cheap case. A rebuilt description with the same
    // bytes also counts as the same, so setting equal attributes again costs no command.
    // input_valid_ must hold, as after forget() the command buffer may have another input.
    const bool same =
        settings_.shadow && input_valid_ &&
        (input_number_ == built_.number ||
         (input.binding_count == input_.binding_count &&
          std::memcmp(&input.bindings, &input_.bindings, sizeof input.bindings) == 0 &&
          std::memcmp(&input.attributes, &input_.attributes, sizeof input.attributes) == 0));
    // With numbered layouts the pipeline carries the vertex input, and neither the command nor its
    // count applies.
    if (!parts_.vertex_layouts && counters_.vertex_inputs.count(!same))
        parts_.commands.set_vertex_input(std::span(input.bindings.data(), count), input.attributes);
    if (input_number_ != built_.number) {
        // Copied even if the bytes were equal, so that the next draw with this build is settled by
        // its number.
        input_ = input;
        input_number_ = built_.number;
    }
    input_valid_ = true;
    if (count == 0)
        return;
    std::array<VkBuffer, most_streams + 1> buffers{};
    std::array<VkDeviceSize, most_streams + 1> offsets{};
    for (std::uint32_t b = 0; b < count; ++b) {
        // Adds the binding's own offset to that of its stream: 64 into a stream bound at 4096
        // gives 4160. A binding without a stream, or whose stream has no buffer, reads constant
        // values from the null buffer, so that every binding names a real buffer.
        const InputBinding& source = input.sources[b];
        const BufferDescriptor* stream =
            source.stream >= 0 ? &streams_[std::size_t(source.stream)] : nullptr;
        if (stream && stream->buffer) {
            buffers[b] = stream->buffer;
            offsets[b] = stream->offset + source.offset;
        } else {
            buffers[b] = parts_.null_buffer.handle();
            offsets[b] = constant_float_offset;
        }
    }
    // Only the first `count` entries are compared and remembered. After forget() the remembered
    // list is empty and its size differs, which forces the bind.
    if (!counters_.vertex_buffer_binds.count(
            !settings_.shadow || vertex_buffers_.size() != count ||
            !std::equal(buffers.begin(), buffers.begin() + count, vertex_buffers_.begin()) ||
            !std::equal(offsets.begin(), offsets.begin() + count, vertex_offsets_.begin())))
        return;
    vertex_buffers_.assign(buffers.begin(), buffers.begin() + count);
    vertex_offsets_.assign(offsets.begin(), offsets.begin() + count);
    parts_.commands.bind_vertex_buffers(0, vertex_buffers_, vertex_offsets_);
}

// Brings a draw to the point where only its draw command is missing. On false the caller issues no
// command and calls skip(). The order is binding: the stages decide what is collected, the
// collection comes before the pass, and the pipeline needs the formats of the open pass.
bool Draws::prepare(const DrawView& draw, const std::optional<Indices>& indices) {
    const ScopedTime time(TimeCategory::prep);
    const DrawState& state = parts_.state;
    PrepLaps laps(settings_.prep_time, counters_.prep);
    // Cleared before the first return, so that store_full_wanted() cannot answer for an earlier
    // draw when this one is left out.
    last_stores_images_ = false;
    if (state.render_disabled) {
        log_skip("rendering switched off (SetRenderEnable)");
        return false;
    }
    overrides_ = {};
    if (parts_.hooks.leaves_out(state))
        return false;
    // Without targets the draw covers the viewport; over an empty one it draws nothing, whatever
    // its primitives and stages.
    if (!state.targets_bound && !render_area({}, false, state.viewport)) {
        log_skip("no render targets");
        return false;
    }
    // Stands before the comparisons with the bound state: if the watch recorded commands, what was
    // bound may be gone. The second argument is false for a draw whose parameters the GPU reads.
    if (parts_.watch && parts_.watch->before_draw(state, !draw.parameters_on_gpu))
        forget();
    const bool patches = draw.mode == patch_mode;
    const std::optional<Topology> topology =
        patches ? Topology{VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, false} : topology_of(draw.mode);
    if (!topology) {
        missing(fmt::format("a draw with NVN primitive type {}", draw.mode).c_str());
        return false;
    }
    // The lower bound is tested before the cast, so a negative size is caught as such. The upper
    // bound is the device's.
    if (patches && (state.patch_size <= 0 || std::uint32_t(state.patch_size) >
                                                 parts_.device.limits().maxTessellationPatchSize)) {
        refuse_tessellated(draw.mode);
        return false;
    }
    // The first tessellation test leaves patches out in odd frames, so that they blink.
    if (patches && settings_.tessellation_test == 1 && parts_.log.frame() % 2 != 0)
        return false;
    // OpenGL restarts at the game's index; Vulkan only at all ones of the index size, and would
    // draw the game's as a vertex. (An index beyond the size is never met.)
    if (indices && state.primitive_restart &&
        state.restart_index < ~0u >> (32 - (8 << indices->type))) {
        // The shift yields the all-ones value of the index size: 0xFF for type 0, 0xFFFF for type
        // 1 and 0xFFFFFFFF for type 2. A restart index of 0xFFFF therefore passes with 16-bit
        // indices and is refused with 32-bit ones.
        missing("a primitive-restart index other than all ones of the draw's index size");
        return false;
    }
    const ClipModes modes = parts_.modes ? parts_.modes() : ClipModes{};
    // Vulkan's own depth range is 0 to 1; the other one can be had only through the dynamic clip
    // control.
    if (!modes.zero_to_one && !features_.negative_one_to_one) {
        missing(
            "the depth mode of -1 to 1 (nvnDeviceSetDepthMode) on a GPU without dynamic depth "
            "clip control");
        return false;
    }
    const AttributeMasks& masks = attribute_masks_now();
    laps.ended(PrepStep::state);
    const std::optional<Stages> made = stages(masks, draw.mode);
    laps.ended(PrepStep::stages);
    if (!made)
        return false;
    // The game's rules look at the textures the fragment stage binds, so they come once it is
    // chosen. The store-full draw again runs only the draw: the wide-screen rules of the draw it
    // repeats are not applied a second time.
    std::array<std::uint8_t, Stage::most_textures> units{};
    const std::size_t bindings = made->fragment ? made->fragment->texture_count : 0;
    // The units are copied into a local array because `seen` only points at them; it serves for
    // this call of the hooks.
    for (std::size_t i = 0; i < bindings; ++i)
        units[i] = made->fragment->textures[i].unit;
    DrawView seen = draw;
    seen.direct = draw.direct && !again_;
    seen.fragment_units = std::span(units.data(), bindings);
    overrides_ = parts_.hooks.draw(seen, state);
    const DrawOverrides& overrides = overrides_;
    // Has to precede collect(), which gathers the uniform buffers, and is undone by put_back below
    // when prepare() ends.
    parts_.resources.replace_vertex_uniform(overrides.vertex_uniform,
                                            overrides.vertex_uniform_bytes);
    const ReplacedUniform put_back{parts_.resources};
    // The watch goes with the stages, before the bindings: a draw that they leave out arms it too.
    storage_watch_.draw(made->fragment ? made->fragment->variant_hash : 0,
                        state.storage_buffers[std::to_underlying(StageKind::fragment)]);
    // A long command buffer is submitted before the bindings are collected into the next one, and
    // the ring starts again now if it must for what the watch keeps of the draw.
    parts_.passes.split_if_due();
    if (parts_.ring && parts_.watch)
        parts_.ring->make_room(parts_.watch->ring_bytes(state));
    if (!collect(*made, masks, indices))
        return false;
    std::uint32_t bound = 0;
    // One bit for each stream with a range, whether or not an attribute reads it: ranges on
    // streams 0 and 2 give binary 101.
    for (std::uint32_t s = 0; s < most_streams; ++s)
        bound |= state.vertex_buffers[s].empty() ? 0 : 1u << s;
    const VertexInputDescription& input = vertex_input_now(bound, masks);
    // Reported only: no return follows, and the draw goes on.
    if (input.unsupported_format != 0)
        missing(fmt::format("vertex attribute format {:#x}", input.unsupported_format).c_str());
    laps.ended(PrepStep::bindings);
    // Opened after the collection because Vulkan allows no transfer commands inside a rendering
    // pass, so copies for the bindings must come first. The pipeline key below needs its formats,
    // and the push constants its scale.
    const bool pass_open = parts_.passes.begin();
    laps.ended(PrepStep::pass);
    if (!pass_open) {
        if (!state.targets_bound)
            log_skip("no render targets");
        return false;
    }
    // The picture is pillarboxed only into a colour target 0 kept at the game's size.
    overrides_.pillarbox = overrides_.pillarbox && parts_.passes.colour0_at_game_size();
    const std::optional<PipeKey> key = pipeline_key(*made, draw.mode, input);
    if (!key)
        return false;
    // Both tessellation stages can be dereferenced, as stages() returns a patch draw only with the
    // two of them.
    const Pipeline* pipeline =
        patches ? parts_.pipelines.tessellation_pipeline(*key, made->vertex, *made->control,
                                                         *made->evaluation, made->fragment,
                                                         std::uint32_t(state.patch_size))
                : parts_.pipelines.pipeline(*key, made->vertex, made->fragment);
    laps.ended(PrepStep::pipeline);
    if (!pipeline || !pipeline->handle)
        return false;
    if (patches)
        note_tessellated(*pipeline);
    // The pipeline side may have waited; the pass is still open, as nothing recorded since.
    if (counters_.pipeline_binds.count(!settings_.shadow || bound_pipeline_ != pipeline->handle)) {
        parts_.commands.bind_pipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->handle);
        bound_pipeline_ = pipeline->handle;
    }
    const CoreDynamicValues fixed =
        core_dynamic_values(state, parts_.passes.area(), features_, modes, overrides,
                            parts_.passes.scale(), settings_.tests);
    // The counter is raised in the test itself, so each of the eight comparisons is printed once,
    // the first time a depth-tested draw uses it.
    if (settings_.tests.log_depth_compares && fixed.depth_test &&
        depth_compares_[fixed.depth_compare & 7]++ == 0)
        core::buffered_printf(
            "nvn_vk: TEST: depth compare op %d in use (0 never, 1 less, 2 equal, 3 "
            "less-or-equal, 4 greater, 5 not equal, 6 greater-or-equal, 7 always), depth write "
            "%d\n",
            static_cast<int>(fixed.depth_compare), fixed.depth_write ? 1 : 0);
    parts_.dynamic.record(fixed);
    parts_.dynamic.record(
        blend_dynamic_values(state, key->colour_targets, key->samples, settings_.tests));
    if (counters_.topologies.count(!settings_.shadow ||
                                   topology_ != std::uint32_t(topology->topology))) {
        parts_.commands.call(as_command1(parts_.device.calls().vkCmdSetPrimitiveTopology),
                             topology->topology);
        topology_ = topology->topology;
    }
    // Strips and fans can restart on any device; lists only where the device offers it and the
    // test bit does not forbid it. So a triangle list on a device without it is drawn with restart
    // off.
    const bool lists_restart = parts_.device.caps().list_restart && settings_.restart_lists;
    const bool restart = state.primitive_restart && (topology->strip || lists_restart);
    if (counters_.topologies.count(!settings_.shadow || restart_ != std::uint32_t(restart))) {
        parts_.commands.call(as_command1(parts_.device.calls().vkCmdSetPrimitiveRestartEnable),
                             restart);
        restart_ = restart;
    }
    laps.ended(PrepStep::dynamic);
    bind_vertex_input(input);
    parts_.descriptors.bind(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline, list_);
    // Comes after collect(), which fills in the shifts, and after the pass is open, which fixes
    // the scale.
    parts_.descriptors.push_constants(*pipeline, push_constants());
    if (indices) {
        const VkIndexType type = index_type_of(indices->type);
        // The type is compared besides the descriptor, since the same buffer and offset can be
        // read with another index size.
        if (counters_.index_binds.count(!settings_.shadow || bound_index_ != index_ ||
                                        bound_index_type_ != type)) {
            parts_.commands.bind_index(index_.buffer, index_.offset, type);
            bound_index_ = index_;
            bound_index_type_ = type;
        }
    }
    laps.ended(PrepStep::descriptors);
    if (parts_.log.on())
        log_draw(draw, *made);
    if (!written_.empty()) {
        // The draw writes buffers, so both the stream and the pass are told, for the work that
        // follows and may read them.
        parts_.stream.note_storage_writes();
        parts_.passes.note_storage_written();
        ++counters_.storage_writing_draws;
    }
    // Image stores stay in the general layout, so no layout change orders them before the next
    // pass or dispatch that loads the image: the end of the pass does.
    const auto stores_images = [](const Stage* stage) {
        return stage && stage->storage_image_units != 0;
    };
    if (stores_images(made->vertex) || stores_images(made->fragment) ||
        stores_images(made->control) || stores_images(made->evaluation))
        parts_.passes.note_storage_written();
    // Kept for recorded(), which marks the end checkpoint with the same stages after the draw
    // command.
    last_stages_ = *made;
    // Storage buffers rule the draw out, even if they are only read, so a draw that uses them in
    // its fragment stage is not chosen for the store-full repeat.
    last_stores_images_ = made->fragment && made->fragment->storage_image_units != 0 &&
                          made->fragment->storage_buffers == 0;
    checkpoint(CheckpointKind::draw, *made);
    // If the watch keeps the vertex buffers, the kept ones must stay alive for its later draws. A
    // bit in streams_kept_ is set only by a hit in parts_.kept, so the pointer is valid inside the
    // loop.
    if (parts_.watch &&
        parts_.watch->prepared(
            {.state = state,
             .vertex = *made->vertex,
             .vertex_program = *state.programs[std::to_underlying(StageKind::vertex)],
             .buffers = list_.buffers(),
             .input_bindings = std::span(input.bindings.data(), input.binding_count),
             .input_attributes = input.attributes,
             .vertex_buffers = vertex_buffers_,
             .vertex_offsets = vertex_offsets_,
             .stream_from_compute = streams_from_compute_,
             .writes_storage = !written_.empty(),
             .fixed = fixed,
             .topology = topology->topology,
             .primitive_restart = restart,
             .depth_clamp = state.depth_clamp,
             .upper_left = modes.upper_left}))
        for (const unsigned stream : BitSet(streams_kept_))
            parts_.kept->hold(state.vertex_buffers[stream], kept_for_later);
    // `overrides` refers to overrides_, so the narrowing done after the pass opened is seen here.
    // The bars are cleared before the draw command, unlike the side bars.
    if (overrides.pillarbox && state.colour_count > 0) {
        const AreaSize area = parts_.passes.area();
        if (const auto box = pillarbox_of(area.width, area.height))
            parts_.passes.clear_bars(box->bars);
    }
    return true;
}

void Draws::draw(const cmd::DrawArrays& command) {
    const bool ready = prepare({.mode = command.mode,
                                .count = command.count,
                                .instances = command.instances,
                                .direct = true,
                                .first = command.first});
    // The tag and the shadow lines are written whether or not the draw is ready, so they must come
    // before the skip.
    tag({.ready = ready,
         .mode = command.mode,
         .count = command.count,
         .first = command.first,
         .base_instance = std::uint32_t(command.base_instance),
         .instances = std::uint32_t(command.instances)});
    shadow_log({.ready = ready,
                .mode = command.mode,
                .count = command.count,
                .instances = command.instances,
                .state = parts_.state});
    if (!ready)
        return skip();
    // A negative count becomes 0 rather than a huge unsigned number. rebase() is taken off because
    // replaced stream bytes may begin at a later vertex: with a first of 120 and bytes that begin
    // at vertex 100, the draw starts at 20.
    const RecordedDraw drawn{.count = std::uint32_t(std::max(command.count, 0)),
                             .instances = std::uint32_t(std::max(command.instances, 0)),
                             .first = std::uint32_t(command.first - rebase()),
                             .first_instance = std::uint32_t(command.base_instance)};
    parts_.commands.draw(drawn.count, drawn.instances, drawn.first, drawn.first_instance);
    // The watch is told of the first drawing only, not of a repeat.
    if (parts_.watch && !again_)
        parts_.watch->recorded(drawn);
    recorded(false, std::uint64_t(std::max(command.count, 0)), command.instances);
    clear_side_bars();
}

void Draws::draw(const cmd::DrawElements& command) {
    const std::uint32_t type = index_log2(command.index_type);
    const TaggedDraw tagged{.mode = command.mode,
                            .index_type = std::int32_t(type),
                            .count = command.count,
                            .first = command.base_vertex,
                            .base_instance = std::uint32_t(command.base_instance),
                            .instances = std::uint32_t(command.instances),
                            .indices = command.indices};
    // Nothing is prepared for an empty draw, but it is tagged, so that it still takes its number
    // among the frame's draws.
    if (command.count <= 0 || command.indices == 0) {
        tag(tagged);
        return skip();
    }
    if (type == 0 && !parts_.device.caps().index_uint8) {
        missing("8-bit indices on a GPU without VK_EXT_index_type_uint8");
        return skip();
    }
    // The shift gives the range in bytes: 300 indices of type 1 take 600.
    const Indices indices{{command.indices, std::uint64_t(command.count) << type}, type};
    const bool ready = prepare({.mode = command.mode,
                                .indexed = true,
                                .count = command.count,
                                .instances = command.instances,
                                .direct = true,
                                .base_vertex = command.base_vertex,
                                .indices = indices.range,
                                .index_log2 = type},
                               indices);
    TaggedDraw described = tagged;
    described.ready = ready;
    tag(described);
    shadow_log({.ready = ready,
                .elements = true,
                .mode = command.mode,
                .count = command.count,
                .instances = command.instances,
                .state = parts_.state});
    if (!ready)
        return skip();
    // The first index stays 0, since the buffer is bound at the start of the draw's own indices.
    // Here rebase() is taken off the base vertex, which is added to each index.
    const RecordedDraw drawn{.indexed = true,
                             .index_buffer = index_.buffer,
                             .index_offset = index_.offset,
                             .index_type = index_type_of(type),
                             .count = std::uint32_t(command.count),
                             .instances = std::uint32_t(std::max(command.instances, 0)),
                             .vertex_offset = command.base_vertex - rebase(),
                             .first_instance = std::uint32_t(command.base_instance),
                             .kept_indices = index_kept_};
    parts_.commands.draw_indexed(drawn.count, drawn.instances, 0, drawn.vertex_offset,
                                 drawn.first_instance);
    // recorded() stands before index_kept_ so that the watch hears of draws whose indices are not
    // kept too. Only a kept index buffer needs holding.
    if (parts_.watch && !again_ && parts_.watch->recorded(drawn) && index_kept_)
        parts_.kept->hold(indices.range, kept_for_later);
    recorded(true, std::uint64_t(command.count), command.instances);
    clear_side_bars();
}

// In a pass drawn at the scale, point sizes are given in the game's texels, and so are fragment
// positions, unless the fragments sample only small textures kept at the game's size.
DrawPushConstants Draws::push_constants() const {
    const DrawState& state = parts_.state;
    DrawPushConstants values{.alpha_function = state.colour.alpha_test,
                             .alpha_reference = state.alpha_reference,
                             .point_size = state.point_size,
                             .vertex_shifts = shifts_[std::size_t(StageKind::vertex)],
                             .fragment_shifts = shifts_[std::size_t(StageKind::fragment)]};
    const PassScale scale = parts_.passes.scale();
    if (!scale.scaled())
        return values;
    // At a scale of 0.5 a point of 8 texels covers 4 pixels. The factors below go the other way: 1
    // / 0.5 is 2, so the fragment at 100 is told 200, its place in the game's picture.
    values.point_size *= scale.x;
    const FragmentSamples& sampled = parts_.resources.fragment_samples();
    if (sampled.small_unscaled && !sampled.picture_scaled)
        return values;
    values.x_factor = 1 / scale.x;
    values.y_factor = 1 / scale.y;
    return values;
}

// The game's shadow map: a depth target of 1024 x 2048 without colour targets.
void Draws::shadow_log(const ShadowDraw& draw) {
    const DrawState& state = parts_.state;
    // live() is asked before the texture's description is read, as there may be no depth target. A
    // repeated draw is not logged again.
    if (again_ || !parts_.log.shadow_on() || state.colour_count != 0 || !state.depth.live() ||
        state.depth.texture->description.width != 1024 ||
        state.depth.texture->description.height != 2048)
        return;
    parts_.log.shadow_draw(draw);
}

std::int32_t Draws::rebase() const {
    // The number of the first vertex that the replaced bytes hold, or 0 when stream 0 is the
    // game's own and vertex numbers need no change.
    return overrides_.stream0.empty() ? 0 : overrides_.stream0_first;
}

// After the draw command: the picture kept at the game's width half covers the column at the
// left bar's inner edge, which the bar keeps black as it does on the right.
void Draws::clear_side_bars() {
    // Skipped for a repeat, for a draw whose overrides ask for no side bars, and without colour
    // targets, where there is nothing to blacken.
    if (again_ || overrides_.side_bars_for <= 0 || parts_.state.colour_count == 0)
        return;
    const PassScale scale = parts_.passes.scale();
    const AreaSize area = parts_.passes.area();
    if (const auto bars = side_bars(overrides_.side_bars_for, overrides_.native_width,
                                    scale.scaled() ? scale.x : 1, area.width)) {
        // Both bars run the full height of the pass and have the same width; only their left edges
        // differ. The lookup is given a scale of 1 where the pass is not scaled.
        const std::int32_t height = std::int32_t(area.height);
        const PixelRectangle rectangles[] = {{0, 0, bars->width, height},
                                             {bars->right_x, 0, bars->width, height}};
        parts_.passes.clear_bars(rectangles);
    }
}

}  // namespace ks::gfx::vk
