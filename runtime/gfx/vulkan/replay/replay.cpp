/*
 * Replays recorded NVN command lists onto a Vulkan stream. A batch of handles passes through
 * replay_batch, replay_lists and replay into run, which picks a branch by the command's type.
 * State commands write the shared draw state and raise dirty flags; draws, dispatches, copies,
 * clears and queries go to the parts that the constructor wires together, several of which work
 * from that same state. The draw and dispatch parts exist only when the caller supplies drawing
 * parts, so their pointers are tested before use. Writes to guest memory come back through
 * guest_written, which lets cached copies of the written range be dropped.
 */
#include "gfx/vulkan/replay/replay.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <thread>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/model/sync.h"
#include "gfx/vulkan/device/failures.h"

namespace ks::gfx::vk {
namespace {

// Bounds the loop in wait_event, so that a signal that never comes delays the replay thread by
// this long per wait instead of hanging it.
constexpr auto longest_event_wait = std::chrono::seconds(5);

// "nop" and the commands: a byte beyond them names none.
#define KS_ONE(name, chained) +1
// Each command in the list expands to +1, and the leading 1 counts "nop": a list of three commands
// gives 1+1+1+1 = 4. replay() compares opcodes with this sum, so it follows the command list
// without being edited.
constexpr unsigned opcode_count = 1 KS_NVN_COMMANDS(KS_ONE);
#undef KS_ONE

}  // namespace

// Reads the switches once into a plain value, so a later change of the environment does not reach
// a Replay that already has its settings. An unset integer switch takes its value_or default: on
// for most of them, off for alternate_support_copies.
ReplaySettings ReplaySettings::from_environment() {
    ReplaySettings settings;
    settings.fast_sync = env::integer("KS_FASTSYNC").value_or(1) != 0;
    settings.texture_memo = int(env::integer("KS_VK_TEXMEMO").value_or(1));
    settings.dither = DitherSettings::from_environment();
    settings.copies = CopySettings::from_environment();
    settings.draw_log = DrawLogSettings::from_environment();
    settings.passes = PassLogSettings::from_environment();
    settings.multi_draw_counts = env::integer("KS_VK_GPUCOUNT_MULTI").value_or(1) != 0;
    settings.ring_copies_by_range = env::integer("KS_VK_RING_RANGE").value_or(1) != 0;
    settings.draws = DrawSettings::from_environment();
    settings.kept_buffers = KeptBufferSettings::from_environment();
    settings.descriptors = DescriptorSettings::from_environment();
    settings.keep_support_copies = env::integer("KS_VK_C2KEEP").value_or(1) != 0;
    settings.alternate_support_copies = env::integer("KS_VK_CUTC_ALT").value_or(0) != 0;
    // When the variable is unset or empty the member keeps its default. "alt" gives 2; other text
    // is read as a number, where "0" gives 0, "5" gives 1, and text that is no number counts as 1.
    if (const auto mist = env::non_empty("KS_VK_MISTDEPTH"))
        settings.mist_depth = *mist == "alt" ? 2 : parse_integer<int>(*mist).value_or(1) != 0;
    return settings;
}

// The initialisers read parts_ and not the parameter, which has been moved from, so parts_ has to
// be declared before the members that use it. Likewise queries_ takes passes_ and draw_log_ and
// must follow them. The settings parameter is only copied from and stays usable in the body. The
// position works on the look-ahead lists when there are any, else on the lists that are replayed.
Replay::Replay(ReplayParts parts, ReplaySettings settings)
    : parts_(std::move(parts)),
      position_(parts_.look_ahead ? parts_.look_ahead : parts_.list, max_call_depth,
                parts_.later_batches),
      settings_(settings),
      passes_(parts_.device, parts_.stream, parts_.textures, parts_.framebuffers, state_,
              parts_.device.caps().render_passes,
              parts_.drawing ? &parts_.drawing->pipelines : nullptr),
      copies_(
          parts_.device, parts_.stream, parts_.textures, parts_.read_backs, parts_.coherence,
          [this](std::uint64_t address, std::uint64_t size) { guest_written(address, size); },
          settings.copies),
      guest_memory_(parts_.coherence, [this](std::uint64_t address,
                                             std::uint64_t size) { guest_written(address, size); }),
      texture_bindings_(parts_.descriptors, settings.texture_memo),
      draw_log_(settings.draw_log),
      queries_(
          parts_.stream, parts_.counter_reports, parts_.coherence, passes_, draw_log_,
          [this](std::uint64_t address, std::uint64_t size) { guest_written(address, size); }) {
    // passes_ and queries_ need each other: queries_ got passes_ in its initialiser, and the way
    // back can only be closed here, once both exist.
    passes_.set_queries(&queries_);
    passes_.set_pass_times(parts_.pass_times);
    passes_.set_index(parts_.pass_index, [this] { return draws_in_frame(); });
    // draws_ and dispatches_ are still null at this point. The callback looks at them when it is
    // called, so it reports zeros without them and running totals once they are there.
    passes_.set_log(settings.passes, [this] {
        return PassProgress{
            .draws = draws_ ? std::int64_t(draws_->counters().draws) : 0,
            .dispatches = dispatches_ ? std::int64_t(dispatches_->counters().dispatches) : 0};
    });
    // Everything below needs the drawing parts. Without them the pointers stay null: copies,
    // clears and queries still work, while run() reports draws and dispatches as not implemented.
    if (!parts_.drawing)
        return;
    // From here on the order of construction matters: each object is handed references or pointers
    // to ones made before it, so a part can't be moved above something it takes.
    DrawingParts& drawing = *parts_.drawing;
    hooks_ = &drawing.hooks;
    commands_ = std::make_unique<Commands>(parts_.device, parts_.stream);
    samplers_ = std::make_unique<Samplers>(parts_.device, settings.samplers);
    dither_ = std::make_unique<DitherPhases>(DitherParts{.device = parts_.device,
                                                         .allocator = drawing.allocator,
                                                         .stream = parts_.stream,
                                                         .ring = drawing.ring,
                                                         .textures = parts_.textures,
                                                         .upscaler = drawing.upscaler},
                                             settings.dither);
    if (parts_.device.caps().render_passes)
        feedback_ =
            std::make_unique<FeedbackCopies>(parts_.device, drawing.allocator, parts_.stream);
    // Built after the samplers, dither phases and feedback copies that it is given. feedback_ is
    // null on a device without the render_passes capability, and that null is passed on as it is.
    // Whether an image is attached is asked through a callback, because the targets change from
    // draw to draw.
    resources_ = std::make_unique<StageResources>(
        StageResourceParts{.device = parts_.device,
                           .stream = parts_.stream,
                           .ring = drawing.ring,
                           .coherence = parts_.coherence,
                           .textures = parts_.textures,
                           .null_images = drawing.null_images,
                           .samplers = *samplers_,
                           .null_buffer = drawing.null_buffer,
                           .state = state_,
                           .texture_bindings = texture_bindings_,
                           .descriptors = parts_.descriptors,
                           .compute_buffer = drawing.compute_buffer,
                           .patch_ring = drawing.patch_ring,
                           .attached = [this](const Image& image) { return is_target(image); },
                           .copies_by_range = settings.ring_copies_by_range,
                           .watch = drawing.watch,
                           .feedback = feedback_.get(),
                           .log = &draw_log_,
                           .mist_depth = settings.mist_depth,
                           .dither = dither_.get(),
                           .keep_support_copies = settings.keep_support_copies,
                           .alternate_support_copies = settings.alternate_support_copies});
    descriptor_bindings_ = std::make_unique<DescriptorBindings>(
        parts_.device, parts_.stream, *commands_, drawing.pools, settings.descriptors);
    dynamic_ =
        std::make_unique<DynamicState>(parts_.device.calls(), *commands_, parts_.stream,
                                       dynamic_features(parts_.device), settings.draws.shadow);
    kept_ = std::make_unique<KeptVertexBuffers>(parts_.device, drawing.allocator, parts_.stream,
                                                drawing.ring, parts_.textures.write_epochs(),
                                                settings.kept_buffers);
    // Comes after the resources, descriptor bindings, dynamic state and kept buffers, since it is
    // given all four. It also gets the same state_ that run() writes, so a state command needs no
    // call of its own into the draw path.
    draws_ = std::make_unique<Draws>(DrawParts{.device = parts_.device,
                                               .stream = parts_.stream,
                                               .commands = *commands_,
                                               .pipelines = drawing.pipelines,
                                               .passes = passes_,
                                               .resources = *resources_,
                                               .descriptors = *descriptor_bindings_,
                                               .dynamic = *dynamic_,
                                               .coherence = parts_.coherence,
                                               .null_buffer = drawing.null_buffer,
                                               .state = state_,
                                               .texture_bindings = texture_bindings_,
                                               .hooks = drawing.hooks,
                                               .modes = drawing.modes,
                                               .vertex_layouts = drawing.vertex_layouts,
                                               .kept = kept_.get(),
                                               .log = draw_log_,
                                               .checkpoints = drawing.checkpoints,
                                               .markers = drawing.markers,
                                               .ring = &drawing.ring,
                                               .watch = drawing.watch},
                                     settings.draws);
    // passes_ is a member made before draws_, yet some of its clears have to be done as draws. The
    // callbacks bridge that; they use draws_ without a test, which holds because they are set only
    // after it has been made.
    passes_.set_stencil_clear(
        [this](std::uint32_t mask, std::uint32_t value, const PixelRectangle& area) {
            return draws_->stencil_clear(mask, value, area);
        });
    passes_.set_masked_clear([this](const cmd::ClearColor& clear, const PixelRectangle& area) {
        return draws_->masked_clear(clear, area);
    });
    // The draw path's resources read the buffers of program slot 0 from the vertex stage's slot
    // of the draw state: dispatches collect their buffers themselves.
    compute_resources_ = std::make_unique<ComputeResources>(
        ComputeResourceParts{.device = parts_.device,
                             .stream = parts_.stream,
                             .commands = *commands_,
                             .pools = drawing.pools,
                             .ring = drawing.ring,
                             .coherence = parts_.coherence,
                             .null_buffer = drawing.null_buffer,
                             .state = state_,
                             .texture_bindings = texture_bindings_,
                             .compute_buffer = drawing.compute_buffer,
                             .resources = *resources_,
                             .bindings = *descriptor_bindings_});
    // Takes compute_resources_ as its binder, so that has to exist first. GPU-side indirect counts
    // are on only if the count part is present and its mode is not cpu. frame_draws is a callback
    // because the number is wanted as it stands at a dispatch, not as it is now.
    dispatches_ = std::make_unique<Dispatches>(DispatchParts{
        .device = parts_.device,
        .stream = parts_.stream,
        .commands = *commands_,
        .pipelines = drawing.pipelines,
        .binder = *compute_resources_,
        .coherence = parts_.coherence,
        .ring = drawing.ring,
        .null_buffer = drawing.null_buffer,
        .state = state_,
        .texture_bindings = texture_bindings_,
        .log = draw_log_,
        .compute_buffer = drawing.compute_buffer,
        .gpu_indirect_counts =
            parts_.indirect_counts && parts_.indirect_counts->mode() != IndirectCountMode::cpu,
        .checkpoints = drawing.checkpoints,
        .frame_draws = [this] { return std::uint32_t(draws_->counters().frame_draws); },
        .compare = parts_.compute_compare,
        .pass_times = parts_.pass_times});
    // Optional even with drawing parts: without a count pass indirect_draws_ stays null, and run()
    // reports DrawIndirect as not implemented.
    if (parts_.indirect_counts)
        indirect_draws_ = std::make_unique<IndirectDraws>(
            IndirectDrawParts{.device = parts_.device,
                              .stream = parts_.stream,
                              .commands = *commands_,
                              .passes = passes_,
                              .coherence = parts_.coherence,
                              .ring = drawing.ring,
                              .count_pass = *parts_.indirect_counts,
                              .log = draw_log_,
                              .compute_buffer = drawing.compute_buffer,
                              .multi_allowed = settings.multi_draw_counts});
    // Built with the ring's largest put as its limit. Without guest memory it stays empty, and
    // draw_indirect answers 0 when asked for the reach of an index buffer.
    if (parts_.memory)
        index_reach_.emplace(*parts_.memory, drawing.ring.largest_put());
}

// Leaves the course of the draw to indirect_draws_, which calls back twice over: to prepare the
// ordinary draw state for a window of indices, and to learn how far an index buffer reaches. The
// caller must have checked that both draws_ and indirect_draws_ exist.
void Replay::draw_indirect(const cmd::DrawIndirect& draw) {
    // The type doubles as the shift from index count to bytes: 0 is one byte, 1 two bytes, 2 four
    // bytes. A value above 2 is taken as 1, which keeps the shifts below in range.
    const std::uint32_t type = draw.index_type > 2 ? 1 : draw.index_type;
    bool prepared = false;
    // The window counts indices while the range is in bytes. With type 2 and a window from 10 to
    // 16, the range starts 40 bytes into the buffer and is 24 bytes long. A draw without indices
    // passes no range at all.
    const auto prepare = [&](const IndexWindow& window, bool on_gpu) {
        std::optional<Draws::Indices> indices;
        if (draw.indexed)
            indices = Draws::Indices{.range = {draw.indices + (window.first << type),
                                               (window.end - window.first) << type},
                                     .type = type};
        // Kept outside the lambda too, because the accounting after the draw needs to know whether
        // the last preparation succeeded.
        prepared = draws_->prepare(
            {.mode = draw.mode, .indexed = draw.indexed, .parameters_on_gpu = on_gpu}, indices);
        return prepared;
    };
    const IndirectOutcome outcome = indirect_draws_->draw(
        draw, prepare,
        [this](std::uint64_t indices) { return index_reach_ ? (*index_reach_)(indices) : 0; });
    // A draw that was left out counts as that even if its state had been prepared. If nothing was
    // left out and the preparation failed or was never asked for, nothing is counted here.
    if (outcome.left_out != 0)
        draws_->left_out(outcome.left_out);
    else if (prepared)
        draws_->recorded_indirect(outcome.drawn);
}

// Members are destroyed in reverse order of declaration, so a part that holds a reference to
// another has to be declared after it.
Replay::~Replay() = default;

// A draw whose fragments store into images ran at the pass's smaller size, and so stored into
// fewer texels than the game's: it is drawn again without targets, over the game's viewport.
template <class Command>
void Replay::draw_store_full(const Command& command) {
    // Only the targets are taken away for the second draw; programs, buffers, textures and
    // viewport stay as the command found them. The four saved values are copies, since the fields
    // they come from are overwritten before the draw and put back after it.
    DrawState& s = state_;
    const auto colours = s.colours;
    const ViewedTexture depth = s.depth;
    const std::uint32_t colour_count = s.colour_count;
    const bool bound = s.targets_bound;
    passes_.targets_changed();
    s.colours = {};
    s.colour_count = 0;
    s.depth = {};
    s.targets_bound = false;
    // Raised here and again after the restore. The extra draw must not run with fixed state worked
    // out for the old targets, nor the next ordinary draw with state worked out for none.
    s.fixed_dirty = true;
    draws_->draw_again(command);
    passes_.targets_changed();
    s.colours = colours;
    s.colour_count = colour_count;
    s.depth = depth;
    s.targets_bound = bound;
    s.fixed_dirty = true;
}

// A texture bound as a target of the pass that a draw opens is sampled in the general layout.
bool Replay::is_target(const Image& image) const {
    // colour_count is one past the last live slot, so there may be empty slots below it; live() is
    // tested before the texture is dereferenced. Images are compared by address, so two textures
    // that share an image both match.
    for (std::uint32_t i = 0; i < state_.colour_count && i < colour_target_count; ++i)
        if (state_.colours[i].live() && Textures::image_of(*state_.colours[i].texture) == &image)
            return true;
    return state_.depth.live() && Textures::image_of(*state_.depth.texture) == &image;
}

// The one place where a write to guest memory reaches the caches made from it. Copies, buffer
// commands and queries arrive here through the callbacks given in the constructor, and
// signal_event calls it directly. A new cache of guest data has to be told here as well. Without
// drawing parts there is nothing to forget.
void Replay::guest_written(std::uint64_t address, std::uint64_t length) {
    if (resources_)
        resources_->forget_copies(address, length);
    if (kept_)
        kept_->written(address, length);
}

// Unlike guest_written it names no range: the game may have written anywhere between batches, so
// all support copies are forgotten. wait_event calls it in the middle of a batch for the same
// reason.
void Replay::begin_batch() {
    if (resources_)
        resources_->forget_copies();
    if (kept_)
        kept_->begin_batch();
}

// The parts count running totals; a frame's share is the total now less the total at the previous
// call. With 1150 draws then and 1200 now, the frame had 50. Each call moves the baselines and
// announces the end of the frame to the parts, so it has to be called exactly once per frame.
FrameCounts Replay::take_frame_counts() {
    FrameCounts counts;
    counts.clears = std::int64_t(passes_.counters().clears - frame_clears_);
    frame_clears_ = passes_.counters().clears;
    if (draws_) {
        counts.draws = std::int64_t(draws_->counters().draws - frame_draws_);
        counts.skipped_draws = std::int64_t(draws_->counters().skipped - frame_skipped_);
        frame_draws_ = draws_->counters().draws;
        frame_skipped_ = draws_->counters().skipped;
        draws_->frame_ended();
    }
    if (dispatches_) {
        counts.dispatches = std::int64_t(dispatches_->counters().dispatches - frame_dispatches_);
        frame_dispatches_ = dispatches_->counters().dispatches;
    }
    draw_log_.frame_ended();
    if (kept_)
        kept_->frame_ended();
    // Asks for the frame number after draw_log_.frame_ended() above. Swapping the two could pass
    // on the number of the frame that has just ended.
    if (descriptor_bindings_)
        descriptor_bindings_->frame_started(draw_log_.frame());
    return counts;
}

// Enters a copy or clear into the pass index, beside the passes. It is called after the work has
// been handed to copies_. Without an index, on a frame that is not being indexed, or without a
// destination it does nothing.
void Replay::index_copy(std::string_view kind, const nvn_texture* source,
                        const nvn_texture* destination) {
    PassIndex* index = parts_.pass_index;
    const std::int64_t frame = nvn_frame_number();
    if (!index || !index->on(frame) || !destination)
        return;
    // Placed after the early return, so that frames which are not indexed keep their passes
    // undisturbed.
    parts_.stream.outside_pass();
    // A texture that is no longer live is still entered, with a null image, since image_of may be
    // asked only about a live one. A clear has no source and passes none.
    const auto target = [](std::string_view label, const nvn_texture* texture) {
        return IndexTarget{label, texture,
                           is_live(texture) ? Textures::image_of(*texture) : nullptr};
    };
    index->copy(frame, kind, draws_in_frame(),
                source ? std::optional(target("src", source)) : std::nullopt,
                target("dst", destination));
}

// The dispatch counters are taken by value because zeros stand in for them when there are no
// dispatches_; queries_ is a direct member and always has its own.
std::string Replay::report() const {
    const DispatchCounters d = dispatches_ ? dispatches_->counters() : DispatchCounters{};
    const QueryCounters& q = queries_.counters();
    return fmt::format(
        "nvn_vk: {} dispatches ({} recorded, {} with a group count of 0, {} left out, {} "
        "indirect); counters: {} sample reports, {} reports written at once, {} submissions to "
        "make room for reports, {} waits for conditions\n",
        d.dispatches, d.recorded, d.empty, d.left_out, d.indirect, q.reports, q.written_now,
        q.submits_for_room, q.waits_for_conditions);
}

// The name is put together on the first use of an opcode and then kept in missing_texts_, so the
// pointer given to missing() stays valid after the call. replay() also sends opcodes past the last
// command here, so the table needs rows for those as well.
void Replay::not_implemented(Opcode opcode) {
    const std::size_t row = std::size_t(opcode);
    std::string& text = missing_texts_[row];
    if (text.empty())
        text = "nvnCommandBuffer" + std::string(nvn_command_name(opcode));
    missing(text.c_str());
}

// A game thread that sees the event may go on to read what the work before it wrote: all of it
// finishes and lands in guest memory first.
void Replay::signal_event(const cmd::SignalEvent& signal) {
    // Address 0 stands for no event: there is nothing to signal, and the stall below is spared.
    if (signal.address == 0)
        return;
    parts_.stream.submit();
    parts_.coherence.finish();
    parts_.stream.wait_all();
    // The order counts. Coherence hears of the four bytes before the CPU writes them, and the
    // caches are told after the write, so that none keeps the old value. Pollers are woken last,
    // when the new value can already be seen.
    parts_.coherence.cpu_write({signal.address, sizeof(std::uint32_t)});
    gfx::signal_event(signal.address, signal.mode, signal.value);
    guest_written(signal.address, sizeof(std::uint32_t));
    parts_.wake_sync_pollers();
}

// The work before the wait goes to the GPU, so that what the game waits for can happen; what the
// game wrote before it signalled is read afresh after it, even when the signal came first. A wait
// that a SignalEvent later in the batch, or in a batch queued behind it, would end is passed at
// once: this thread replays that signal only after the wait.
void Replay::wait_event(const cmd::WaitEvent& wait) {
    // With no event to look at, the re-reading at the end is skipped along with the wait.
    if (wait.address == 0)
        return;
    // Loads the event again at every call, which is how the loop below notices a signal written by
    // another thread.
    const auto reached = [&] { return wait_ended(wait, event_value(wait.address)); };
    // The search through later commands is made only if the event has not been reached yet. Once
    // passed is true it stays so, and both the submission and the loop are skipped.
    const bool passed = !reached() && position_.signalled_later(wait, event_value(wait.address));
    if (passed) {
        ++counters_.waits_passed;
        static LimitedLog log(10);
        log.print(
            "nvn_vk: WaitEvent: the event at %llx holds %u, and only a SignalEvent later in "
            "the batch gives %s %u; not waiting\n",
            static_cast<unsigned long long>(wait.address), event_value(wait.address).load(),
            wait.at_least ? ">=" : "==", wait.value);
    } else if (!reached()) {
        // The event is tested again just before this, because another thread may have signalled
        // since the first look; then there is no need to submit early.
        parts_.stream.submit();
        parts_.wake_sync_pollers();
    }
    // Taken after the submission, so the time that takes is not charged to the wait. The steady
    // clock keeps a change of the system time from stretching or cutting the limit.
    const auto deadline = std::chrono::steady_clock::now() + longest_event_wait;
    while (!passed && !reached()) {
        if (std::chrono::steady_clock::now() > deadline) {
            static LimitedLog log(10);
            log.print(
                "nvn_vk: WaitEvent: the event at %llx still holds %u after 5 s (waiting for %s "
                "%u); continuing\n",
                static_cast<unsigned long long>(wait.address), event_value(wait.address).load(),
                wait.at_least ? ">=" : "==", wait.value);
            // Giving up leaves only the loop: the steps below run as they do after a signal.
            break;
        }
        // Lets other threads run between two looks, among them the one that may be about to
        // signal.
        std::this_thread::yield();
    }
    // Ends one coherence batch and opens another in the middle of the list, then does the same for
    // textures and for this class's caches. All of them have to restart together, or a later draw
    // could mix fresh data with data read before the wait.
    parts_.coherence.end_batch();
    parts_.coherence.begin_batch();
    parts_.textures.begin_batch();
    begin_batch();
}

// Harvests what the GPU has finished, never waiting, so that syncs and read-backs see progress
// during long lists. Its time counts as landing GPU results in guest memory.
void Replay::fast_sync() {
    // Lives to the end of the function, so the early return below is timed as well.
    const ScopedTime time(TimeCategory::cflush);
    ++counters_.fast_syncs;
    parts_.stream.collect_finished();
    const Coherence::Census before = parts_.coherence.census();
    // Finished submissions have been collected by now in any case; with no copies pending there is
    // nothing to land and no one to wake.
    if (before.pending_copies == 0)
        return;
    parts_.coherence.land_ready_copies();
    // Pollers are woken only for real progress: going from 6 pending copies to 4 wakes them,
    // staying at 6 does not.
    if (parts_.coherence.census().pending_copies < before.pending_copies)
        parts_.wake_sync_pollers();
}

// Handles one record at the given call depth. The checks come before the visit because an opcode
// past the known commands has no command type that the visit could produce.
void Replay::replay(const nvn_cmd_record& record, int depth) {
    ++counters_.records;
    // Counts across lists, calls and batches, so many short lists trigger a sync as surely as one
    // long one. "nop" and unknown opcodes count too, since this comes before they are sorted out.
    // The count starts over at 256 even when the setting is off.
    if (++since_fast_sync_ >= 256) {
        since_fast_sync_ = 0;
        if (settings_.fast_sync)
            fast_sync();
    }
    if (record.opcode == Opcode::nop)
        return;
    if (std::to_underlying(record.opcode) >= opcode_count)
        return not_implemented(record.opcode);
    // The visit gives run() the command under its own type, which selects the instantiation. depth
    // goes along for the sake of CallCommands.
    record.visit([&](const auto& command) { run(command, depth); });
}

// The lists of a batch itself run at depth 0. begin_batch() is a separate call and is not made
// here.
void Replay::replay_batch(std::span<const CommandHandle> handles) { replay_lists(handles, 0); }

// Replays the lists in order. CallCommands comes back here one level deeper, so a called list
// finishes before the caller's next record.
void Replay::replay_lists(std::span<const CommandHandle> handles, int depth) {
    // Tracks how far this level has got, with one such object for each nested call. wait_event
    // relies on it to find signals that come after the wait, including those in the lists that
    // made the call.
    ReplayPosition::Level level(position_, handles);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const CommandHandle handle = handles[i];
        const std::optional<CommandList> list = parts_.list(handle);
        // Told of the handle even if it gave no list, so that the position stays in step with i.
        level.at_handle(i, list);
        if (!list) {
            // An unknown handle costs only its own list. The first ten are printed, then only
            // counts that are powers of two: 16, 32, 64 and so on, which keeps a game that repeats
            // the mistake from flooding the log.
            const std::uint64_t count = ++counters_.unknown_handles;
            if (count <= 10 || std::has_single_bit(count))
                core::buffered_printf(
                    "nvn_vk: command handle %llx is unknown or expired (%llu so far; depth %d)\n",
                    static_cast<unsigned long long>(handle), static_cast<unsigned long long>(count),
                    depth);
            continue;
        }
        for (const nvn_cmd_record& record : *list) {
            // Asked before every record and not once per list, because the answer can change while
            // the list is being replayed. When it does, the rest of this list is dropped and the
            // next handle goes on as usual.
            if (!list->holds(record)) {
                ++counters_.cut_short;
                break;
            }
            // Has to come before the replay: a WaitEvent in this very record searches onward from
            // the position set here.
            level.at_record(record);
            replay(record, depth);
        }
    }
}

// Ends recursion when a list calls itself, directly or through others. If the limit were 2, calls
// made at depths 0 and 1 would run and one made at depth 2 would be skipped.
void Replay::call(const cmd::CallCommands& call, int depth) {
    if (depth >= int(max_call_depth))
        return;
    replay_lists(call.handles, depth + 1);
}

namespace {

// Writes entries into consecutive slots and drops those past the end of the table. With 8 slots, a
// first of 6 and four entries, slots 6 and 7 are set and the last two entries are ignored. The
// other slots keep what they held.
template <class Table, class Entries>
void store(Table& table, std::uint32_t first, const Entries& entries) {
    for (std::size_t i = 0; i < entries.size() && first + i < table.size(); ++i)
        table[first + i] = entries[i];
}

// The remainder keeps the result a valid index into the per-stage tables, whatever value the
// command carries.
std::size_t stage_of(nvn_shader_stage stage) { return std::to_underlying(stage) % stage_count; }

}  // namespace

// Instantiated once per command type; if constexpr discards the other branches, so each may name
// members that only its own command has. A branch that changes state which the draw path derives
// from must raise the matching flag, blend_dirty or fixed_dirty, or bump the serial. A branch that
// returns through missing() before storing leaves the earlier state in force.
template <class Command>
void Replay::run(const Command& c, int depth) {
    DrawState& s = state_;
    if constexpr (std::is_same_v<Command, cmd::SetTexturePool>) {
        s.texture_pool = c.pool;
    } else if constexpr (std::is_same_v<Command, cmd::SetSamplerPool>) {
        s.sampler_pool = c.pool;
    } else if constexpr (std::is_same_v<Command, cmd::BindProgram>) {
        // One mask bit per stage: 0b101 sets stages 0 and 2 and leaves stage 1 alone. A named
        // stage is emptied when the program is null, already finalized or has no code for that
        // stage, so no stage is left with the program bound before.
        for (std::size_t stage = 0; stage < stage_count; ++stage) {
            if (c.stage_mask & (1u << stage)) {
                const bool has =
                    c.program && !c.program->finalized && c.program->stages[stage].present();
                s.programs[stage] = has ? c.program : nullptr;
            }
        }
    } else if constexpr (std::is_same_v<Command, cmd::BindUniformBuffer>) {
        store(s.uniform_buffers[stage_of(c.stage)], c.first, c.ranges);
    } else if constexpr (std::is_same_v<Command, cmd::BindStorageBuffer>) {
        store(s.storage_buffers[stage_of(c.stage)], c.first, c.ranges);
    } else if constexpr (std::is_same_v<Command, cmd::BindTexture>) {
        store(s.textures[stage_of(c.stage)], c.first, c.handles);
        // Bound together with the pools as they are at this moment. The pool commands above only
        // store their pool, so they do not bind again what was bound earlier.
        texture_bindings_.bind(stage_of(c.stage), c.first, c.handles, s.texture_pool,
                               s.sampler_pool);
    } else if constexpr (std::is_same_v<Command, cmd::BindImage>) {
        store(s.images[stage_of(c.stage)], c.first, c.handles);
    } else if constexpr (std::is_same_v<Command, cmd::BindVertexBuffer>) {
        store(s.vertex_buffers, c.first, c.ranges);
    } else if constexpr (std::is_same_v<Command, cmd::BindVertexAttribState>) {
        const std::size_t count =
            std::min<std::size_t>(c.attributes.size(), vertex_attribute_count);
        // Binding the same attributes again leaves the serial alone, so whatever was built for it
        // remains good. The count is compared first: going from four attributes to the first two
        // of them changes nothing but the count.
        if (count != s.attribute_count ||
            !std::equal(c.attributes.begin(), c.attributes.begin() + count, s.attributes.begin())) {
            std::ranges::copy(c.attributes.first(count), s.attributes.begin());
            s.attribute_count = std::uint32_t(count);
            ++s.vertex_state_serial;
        }
    } else if constexpr (std::is_same_v<Command, cmd::BindVertexStreamState>) {
        const std::size_t count = std::min<std::size_t>(c.streams.size(), vertex_stream_count);
        // No count is stored for streams. An empty command changes nothing, and slots past those
        // given keep their earlier contents.
        if (count > 0 &&
            !std::equal(c.streams.begin(), c.streams.begin() + count, s.streams.begin())) {
            std::ranges::copy(c.streams.first(count), s.streams.begin());
            ++s.vertex_state_serial;
        }
    } else if constexpr (std::is_same_v<Command, cmd::BindBlendState>) {
        if (c.state.advanced_mode != 0)
            return missing("an advanced blend equation (nvnBlendStateSetAdvancedMode)");
        s.blends[c.state.target] = c.state;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::BindColorState>) {
        // The copy operation writes the source colour unchanged, as if there were no logic op, so
        // it needs no device feature.
        if (c.state.logic_op != logic_op_copy && !parts_.device.features().core.features.logicOp)
            return missing("a logic op on a GPU without logicOp");
        s.colour = c.state;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::BindChannelMaskState>) {
        s.channel_masks = c.state;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::BindMultisampleState>) {
        // Coverage modulation scales colour by the share of raster samples that a colour sample
        // stands for: without raster samples of their own, every share is whole.
        if (c.state.coverage_to_color || c.state.sample_locations_enable || c.state.raster_samples)
            missing(
                "a multisample state with coverage-to-colour, coverage modulation, sample "
                "locations or raster samples");
        // Stored even after the report above: the parts of the state that can be honoured still
        // take effect.
        s.multisample = c.state;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::BindPolygonState>) {
        s.polygon = c.state;
        s.blend_dirty = s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::BindDepthStencilState>) {
        s.depth_stencil = c.state;
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetViewports>) {
        // Only viewport 0 is kept. A command for viewports 1 and up changes nothing, and from one
        // that starts at 0 the first entry is taken. Scissors and depth ranges below follow the
        // same rule.
        if (c.first == 0 && !c.viewports.empty()) {
            s.viewport = c.viewports.front();
            s.viewport_changed = s.fixed_dirty = true;
        }
    } else if constexpr (std::is_same_v<Command, cmd::SetScissors>) {
        if (c.first == 0 && !c.scissors.empty()) {
            s.scissor = c.scissors.front();
            // Vulkan's scissor extent is unsigned: a width of -1 would turn into 4294967295, while
            // 0 gives an empty rectangle.
            s.scissor.width = std::max(s.scissor.width, 0);
            s.scissor.height = std::max(s.scissor.height, 0);
            s.scissor_set = s.fixed_dirty = true;
        }
    } else if constexpr (std::is_same_v<Command, cmd::SetDepthRanges>) {
        if (c.first == 0 && !c.ranges.empty()) {
            s.depth_range = c.ranges.front();
            s.fixed_dirty = true;
        }
    } else if constexpr (std::is_same_v<Command, cmd::SetRenderTargets>) {
        // The command replaces the whole set of targets, so slots it doesn't mention have to end
        // up empty.
        s.colours = {};
        s.colour_count = 0;
        s.depth = {};
        s.targets_bound = false;
        for (std::size_t i = 0; i < c.colors.size() && i < colour_target_count; ++i) {
            if (c.colors[i].live()) {
                s.colours[i] = c.colors[i];
                // One past the last live slot, not the number of live ones: with slots 0 and 2
                // live the count is 3 and slot 1 is empty. Readers have to test each slot, as
                // is_target does.
                s.colour_count = std::uint32_t(i + 1);
                s.targets_bound = true;
            }
        }
        if (c.depth.live()) {
            s.depth = c.depth;
            s.targets_bound = true;
        }
        s.fixed_dirty = true;
        // Comes after the new targets are in place, and even if they equal the old ones.
        passes_.targets_changed();
    } else if constexpr (std::is_same_v<Command, cmd::SetStencilRef> ||
                         std::is_same_v<Command, cmd::SetStencilValueMask> ||
                         std::is_same_v<Command, cmd::SetStencilMask>) {
        // The three commands have the same shape and differ only in the pair they write, so the
        // type picks the pair. In faces, bit 0 stands for element 0 and bit 1 for element 1: a
        // value of 3 sets both, 2 only the second.
        auto& pair = std::is_same_v<Command, cmd::SetStencilRef>         ? s.stencil_reference
                     : std::is_same_v<Command, cmd::SetStencilValueMask> ? s.stencil_value_mask
                                                                         : s.stencil_write_mask;
        for (const int face : {0, 1})
            if (c.faces & (1u << face))
                pair[face] = std::uint32_t(c.value);
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetBlendColor>) {
        s.blend_colour = c.color;
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetAlphaRef>) {
        s.alpha_reference = c.reference;
    } else if constexpr (std::is_same_v<Command, cmd::SetPointSize>) {
        s.point_size = c.size;
    } else if constexpr (std::is_same_v<Command, cmd::SetLineWidth>) {
        s.line_width = c.width;
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetPolygonOffsetClamp>) {
        s.polygon_offset_factor = c.factor;
        s.polygon_offset_units = c.units;
        s.polygon_offset_clamp = c.clamp;
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetSampleMask>) {
        s.sample_mask = c.mask;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetRasterizerDiscard>) {
        s.rasterizer_discard = c.enable;
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetDepthClamp>) {
        // Switching the clamp off is accepted on any device; only switching it on needs the
        // feature.
        if (c.enable && !parts_.device.features().core.features.depthClamp)
            return missing("depth clamp on a GPU without depthClamp");
        s.depth_clamp = c.enable;
        s.blend_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetPrimitiveRestart>) {
        // Whether Vulkan can restart at the index depends on the size of the draw's indices.
        s.primitive_restart = c.enable;
        s.restart_index = c.index;
    } else if constexpr (std::is_same_v<Command, cmd::SetPatchSize>) {
        s.patch_size = c.vertices;
    } else if constexpr (std::is_same_v<Command, cmd::SetCopyRowStride> ||
                         std::is_same_v<Command, cmd::SetCopyImageStride> ||
                         std::is_same_v<Command, cmd::SetConservativeRasterDilate> ||
                         std::is_same_v<Command, cmd::SetSubpixelPrecisionBias> ||
                         std::is_same_v<Command, cmd::Discard> ||
                         std::is_same_v<Command, cmd::WaitSync> ||
                         std::is_same_v<Command, cmd::DebugGroup>) {
        // Copies carry their strides; the rest has no effect here.
    } else if constexpr (std::is_same_v<Command, cmd::SetDepthBounds>) {
        if (c.enable && !parts_.device.features().core.features.depthBounds)
            return missing("the depth bounds test on a GPU without the depthBounds feature");
        s.depth_bounds = c.enable;
        // Vulkan requires bounds from 0 to 1 unless an extension lifts that, so 1.5 becomes 1 and
        // -0.5 becomes 0.
        s.depth_bounds_min = std::clamp(c.minimum, 0.0f, 1.0f);
        s.depth_bounds_max = std::clamp(c.maximum, 0.0f, 1.0f);
        s.fixed_dirty = true;
    } else if constexpr (std::is_same_v<Command, cmd::SetConservativeRasterEnable>) {
        if (c.enable)
            missing("conservative rasterisation (nvnCommandBufferSetConservativeRasterEnable)");
    } else if constexpr (std::is_same_v<Command, cmd::SetRenderEnable>) {
        // A condition is evaluated here, when the command is replayed, and its outcome then holds
        // until the next SetRenderEnable. Reports that arrive later do not alter it. Without a
        // condition the enable flag decides alone.
        s.render_disabled = c.condition == cmd::SetRenderEnable::Condition::none
                                ? !c.enable
                                : !queries_.condition_holds(c);
    } else if constexpr (std::is_same_v<Command, cmd::Barrier>) {
        // The other barrier bits have no effect here. Texture invalidation uses the same restart
        // that wait_event does, without touching the coherence batch.
        if (c.bits & cmd::Barrier::invalidate_textures)
            parts_.textures.begin_batch();
    } else if constexpr (std::is_same_v<Command, cmd::ClearColor>) {
        // A returned clear is one that still has to be done by copies_, for some of the channels;
        // an empty result leaves nothing to do.
        if (const std::optional<cmd::ClearTexture> some_channels = passes_.clear_colour(c))
            copies_.clear(*some_channels);
    } else if constexpr (std::is_same_v<Command, cmd::ClearDepthStencil>) {
        passes_.clear_depth_stencil(c);
    } else if constexpr (std::is_same_v<Command, cmd::ClearTexture>) {
        if (copies_.clear(c))
            index_copy("cleartex", nullptr, c.target.texture);
    } else if constexpr (std::is_same_v<Command, cmd::CopyTextureToTexture>) {
        // The hook hears of the copy before it is made. Both textures must be live, because their
        // descriptions are read for the sizes; a copy that fails this test skips the hook but
        // still goes to copies_.
        if (hooks_ && c.source.live() && c.destination.live()) {
            const TextureDescription& from = c.source.texture->description;
            const TextureDescription& to = c.destination.texture->description;
            hooks_->copied({.source_width = from.width,
                            .source_height = from.height,
                            .source = c.source_region,
                            .destination_width = to.width,
                            .destination_height = to.height,
                            .destination = mirrored_destination(c)});
        }
        copies_.copy(c);
        index_copy("copy", c.source.texture, c.destination.texture);
    } else if constexpr (std::is_same_v<Command, cmd::Downsample>) {
        copies_.downsample(c);
        index_copy("downsample", c.source, c.destination);
    } else if constexpr (std::is_same_v<Command, cmd::DownsampleTextureView>) {
        copies_.downsample(c);
        index_copy("downsample", c.source.texture, c.destination.texture);
    } else if constexpr (std::is_same_v<Command, cmd::CopyBufferToTexture>) {
        copies_.from_buffer(c);
    } else if constexpr (std::is_same_v<Command, cmd::CopyTextureToBuffer>) {
        copies_.to_buffer(c);
    } else if constexpr (std::is_same_v<Command, cmd::CopyBufferToBuffer>) {
        if (draw_log_.on())
            draw_log_.buffer_copy(c.source, c.destination, c.size);
        guest_memory_.copy(c);
    } else if constexpr (std::is_same_v<Command, cmd::UpdateUniformBuffer>) {
        // Buffer commands are logged before they are carried out. An update is logged under its
        // final address: a buffer at 0x1000 with offset 0x40 appears as 0x1040.
        if (draw_log_.on())
            draw_log_.buffer_update(c.buffer + c.offset, c.data.size());
        guest_memory_.update(c);
    } else if constexpr (std::is_same_v<Command, cmd::ClearBuffer>) {
        if (draw_log_.on())
            draw_log_.buffer_clear(c.range.address, c.range.size, c.value);
        guest_memory_.clear(c);
    } else if constexpr (std::is_same_v<Command, cmd::DispatchCompute> ||
                         std::is_same_v<Command, cmd::DispatchComputeIndirect>) {
        if (dispatches_)
            dispatches_->dispatch(c);
        else
            not_implemented(CommandTraits<Command>::opcode);
    } else if constexpr (std::is_same_v<Command, cmd::DrawIndirect>) {
        // Both are needed: draw_indirect uses them without testing, and indirect_draws_ can be
        // missing while draws_ exists.
        if (indirect_draws_ && draws_)
            draw_indirect(c);
        else
            not_implemented(CommandTraits<Command>::opcode);
    } else if constexpr (std::is_same_v<Command, cmd::ResetCounter>) {
        queries_.reset(c);
    } else if constexpr (std::is_same_v<Command, cmd::ReportCounter>) {
        queries_.report(c);
    } else if constexpr (std::is_same_v<Command, cmd::ReportValue>) {
        queries_.report_value(c);
    } else if constexpr (std::is_same_v<Command, cmd::CallCommands>) {
        call(c, depth);
    } else if constexpr (std::is_same_v<Command, cmd::DrawArrays> ||
                         std::is_same_v<Command, cmd::DrawElements>) {
        if (!draws_)
            return not_implemented(CommandTraits<Command>::opcode);
        // store_full_wanted() refers to the draw just made, so nothing may come between the two
        // calls. The second draw goes through draw_again and does not return to this branch, so it
        // can't ask for a third.
        draws_->draw(c);
        if (draws_->store_full_wanted())
            draw_store_full(c);
    } else if constexpr (std::is_same_v<Command, cmd::SetTessellationLevels>) {
        // One command serves both sets. The levels have the layout of the outer array; for the
        // inner set only as many leading values as it holds are copied.
        if (c.outer)
            s.outer_levels = c.levels;
        else
            std::copy_n(c.levels.begin(), s.inner_levels.size(), s.inner_levels.begin());
    } else if constexpr (std::is_same_v<Command, cmd::BindCoverageModulationTable>) {
        // The table counts only under a coverage modulation mode, which says what it lacks.
    } else if constexpr (std::is_same_v<Command, cmd::SetViewportSwizzles>) {
        constexpr ViewportSwizzle unchanged = {0, 2, 4, 6};  // +x, +y, +z, +w
        // Only reported, never stored: drawing goes on with the axes unswizzled.
        if (std::ranges::any_of(
                c.swizzles, [&](const ViewportSwizzle& swizzle) { return swizzle != unchanged; }))
            missing(
                "a viewport swizzle other than +x +y +z +w (nvnCommandBufferSetViewportSwizzles)");
    } else if constexpr (std::is_same_v<Command, cmd::SignalEvent>) {
        signal_event(c);
    } else if constexpr (std::is_same_v<Command, cmd::WaitEvent>) {
        wait_event(c);
    } else if constexpr (std::is_same_v<Command, cmd::FenceSync>) {
        // A sync that is null or already finalized gets no fence.
        if (c.sync && !c.sync->finalized)
            parts_.fence(*c.sync, c.flags);
    } else {
        // Draws, dispatches, counters, events and the rest that this renderer lacks so far.
        not_implemented(CommandTraits<Command>::opcode);
    }
}

}  // namespace ks::gfx::vk
