/*
 * Finds, makes and keeps the pipelines that draws and dispatches ask for, and the render passes
 * they need. A draw gets its stages first, then looks its key up in two small caches and a locked
 * hash table. What is not there is linked from libraries or made whole, waited for, or, near a
 * fight, left to a worker while the draw is dropped. Workers and the render thread share one
 * record per key, and its atomic state decides who makes it. lock_ guards records, buckets and
 * counters, but is released while Vulkan creates a pipeline.
 */
#include "gfx/vulkan/pipelines/pipeline_table.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/stage_hold_lines.h"
#include "gfx/vulkan/stages/work/make_once.h"

namespace ks::gfx::vk {

// One graphics pipeline and the progress of its making. The thread that moves state from 0 to 1 is
// its only maker and fills in pipeline without the lock; the release store of 2 then shows the
// result to the acquire loads of the draws. Records stay until the table ends, so the raw pointers
// held by jobs, caches and next stay good.
struct PipelineTable::Entry {
    Pipeline pipeline;
    std::atomic<std::uint32_t> state = 0;  // 0 queued, 1 being made, 2 done
    bool used = false;                     // drawn with at least once
    bool listed = false;                   // made ahead from pipes.bin, which has it already
    LibrariesHow how = LibrariesHow::ready;
    bool predicted = false;  // entered by the look-ahead
    bool by_pairs = false;   // entered for a stage pair and a pass signature
    bool blind = false;      // of them, by blind prediction (else for a container's signatures)
    bool urgent = false;     // its job is at the head of the workers' list
    Entry* next = nullptr;
};

// cell lets one caller create the pipeline and hands the others the same one. result stands beside
// it because the failure text needs the code after the creation is over.
struct PipelineTable::ComputeEntry {
    MakeOnce<Pipeline> cell;
    VkResult result = VK_SUCCESS;  // of the creation: a refusal ends the host
    bool listed = false;  // in pipes.bin: made ahead from it, or appended at the first dispatch
};

namespace {

// 32 is the smallest push-descriptor limit a Vulkan device may report, so sets up to this size
// need no query.
constexpr std::uint32_t most_pushed_bindings = 32;
constexpr std::uint64_t most_skips_printed = 600;
constexpr std::size_t most_skipped_stages = 2048;

// A stage's description with its own copy of the code, for a job that outlives the draw.
struct CopiedDesc {
    // Declared before desc, so the bytes are already copied when the constructor's body refers
    // desc to them.
    Bytes code, constants;
    StageDesc desc;

    explicit CopiedDesc(const StageDesc& from)
        : code(from.code.begin(), from.code.end()),
          constants(from.constants.begin(), from.constants.end()),
          desc(from) {
        // desc was copied from the caller's and still refers to the caller's bytes until these two
        // lines. The jobs share one object through a pointer, because a plain copy of it would
        // refer to the bytes of the object it came from.
        desc.code = code;
        desc.constants = constants;
    }
};

// The stage key continued over the draw's key: one skipped variant of a stage.
std::uint64_t skip_key(std::uint64_t stage_key, const DrawKey& key) {
    // Runs FNV-1a steps over 20 bytes, 16 of key words and 4 of key_word, starting from the stage
    // key in place of the usual first value.
    unsigned char bytes[20];
    std::memcpy(bytes, key.words.data(), 16);
    std::memcpy(bytes + 16, &key.key_word, 4);
    std::uint64_t hash = stage_key;
    for (const unsigned char byte : bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

// What a program slot keeps of its last stage.
struct StageSlot {
    const Stage* stage = nullptr;
    // The value of look_generation_ when the stage was kept. It is compared for fragment stages
    // only, so a new look leaves kept vertex stages in use.
    std::uint32_t look_generation = 0;
    // The look-ahead's: the stage key of the slot's code, for the look it was worked out with.
    std::optional<std::uint64_t> stage_key;
    // Belongs to stage_key, apart from look_generation, since the key may be worked out before any
    // stage is kept.
    std::uint32_t key_generation = 0;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Reads the key as sixteen 64-bit words, so PipeKey must hold at least 128 bytes, and equal keys
// must be equal byte for byte. The result is the top 9 bits of the hash's low half, 0 to 511,
// which cached_ must have room for. Two keys may share a slot; pipeline() compares the whole key
// before it trusts one.
std::uint32_t cache_slot(const PipeKey& key) {
    std::uint64_t words[16];
    std::memcpy(words, &key, sizeof words);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint64_t word : words) {
        hash ^= word;
        hash *= 0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return static_cast<std::uint32_t>(hash) >> 23;
}

// Primitive topology is a dynamic state, and the pipeline fixes just its class. The list form
// therefore stands for the whole class: a pipeline made with TRIANGLE_LIST also serves strips that
// the draw sets.
VkPrimitiveTopology topology_of(TopologyClass topology) {
    switch (topology) {
    case TopologyClass::points: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case TopologyClass::lines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case TopologyClass::patches: return VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

}  // namespace

// Keeps a reference, so the scheduler must outlive the queue. Urgent jobs go in at the front,
// where the latest one is taken first; the others join the list of their place.
PipelineTable::WorkerQueue scheduler_queue(Scheduler& scheduler) {
    return [&scheduler](WorkerPlace place, JobKind kind, std::move_only_function<void()> job) {
        if (place == WorkerPlace::urgent)
            scheduler.push_front(std::move(job), kind);
        else
            scheduler.push(
                place == WorkerPlace::foreground ? JobList::foreground : JobList::background,
                std::move(job), kind);
    };
}

PipelineSettings PipelineSettings::from_environment(std::optional<Path> pipes_file,
                                                    bool skip_by_options) {
    // When KS_VK_NOHOLD is set it overrides the option both ways: 0 turns skipping off even if
    // skip_by_options is true.
    const std::optional<std::int64_t> no_hold = env::integer("KS_VK_NOHOLD");
    return {.pipes_file = std::move(pipes_file),
            .refuse_pipeline = env::integer("KS_VK_FAILPIPE").value_or(0),
            .libraries = LibrarySettings::from_environment(),
            .skip = no_hold ? *no_hold != 0 : skip_by_options,
            .hold_log = env::integer("KS_VK_HOLDLOG").value_or(0) != 0,
            .debug = env::integer("KS_VK_DEBUG").value_or(0) != 0};
}

// Called once a frame. Besides passing on the frame's facts, it is the one place where an
// optimised link replaces the quick one: draws read the handle without lock_, so no draw may run
// at the same time.
void PipelineTable::frame_presented(bool fight_near, std::int64_t frame, bool fight) {
    fight_near_.store(fight_near, std::memory_order_relaxed);
    frame_.store(frame, std::memory_order_relaxed);
    in_fight_.store(fight, std::memory_order_relaxed);
    if (libraries_)
        libraries_->set_frame(frame, fight);
    std::lock_guard hold(lock_);
    std::erase_if(relinked_, [&](const std::pair<Entry*, VkPipeline>& relinked) {
        auto& [entry, optimised] = relinked;
        // A relink can finish before the maker of the quick link has stored 2. Its handle then
        // waits in relinked_ for a later frame, as swapping now would collide with the maker's
        // writes.
        if (entry->state.load(std::memory_order_acquire) != 2)
            return false;
        // The old handle is kept, not destroyed, because commands already submitted may still use
        // it. The destructor frees it.
        replaced_.push_back(std::exchange(entry->pipeline.handle, optimised));
        ++counts_.optimised;
        return true;
    });
}

void PipelineTable::queue_relink(Entry& entry, LinkedPipeline linked) {
    libraries_->note_relink_queued();
    relink_queue_([this, &entry, linked = std::move(linked)] {
        // A null answer leaves the quick link in place for good. A good one is only noted here, on
        // the worker, and frame_presented puts it in.
        if (const VkPipeline optimised = libraries_->relink(linked)) {
            std::lock_guard hold(lock_);
            relinked_.emplace_back(&entry, optimised);
        }
    });
}

SkipCounts PipelineTable::skip_counts() const {
    std::lock_guard hold(lock_);
    return skips_;
}

// Answers true when the draw must be left out. A stage that is already done gives false, even one
// that failed, and draw_stage then goes on to ensure.
bool PipelineTable::skip_stage(const StageDesc& desc, std::uint64_t stage_key, const DrawKey& key) {
    bool being_made = false;
    if (stages_.find_done(desc, stage_key, key, being_made))
        return false;
    // The stage kind is mixed in so that equal code in two kinds counts as two variants.
    const std::uint64_t skipped =
        std::uint64_t(std::to_underlying(desc.stage)) ^ skip_key(stage_key, key);
    bool queue = false;
    {
        std::lock_guard hold(lock_);
        // A variant enters the set once, so a draw repeated over many frames queues one job.
        // Nothing is queued while a thread is already making the stage, or once the set holds 2048
        // variants; the draw is left out in these cases too.
        if (!being_made && !skipped_stages_.contains(skipped) &&
            skipped_stages_.size() < most_skipped_stages) {
            skipped_stages_.insert(skipped);
            ++skips_.queued;
            queue = true;
        }
    }
    // The job is handed over after lock_ is released.
    if (queue) {
        auto copy = std::make_shared<const CopiedDesc>(desc);
        // The draw after the skip links the stage's library: it is made with the stage.
        worker_queue_(WorkerPlace::urgent, JobKind::stage, [this, copy, stage_key, key] {
            const Stage& stage = stages_.ensure(copy->desc, stage_key, key);
            if (libraries_)
                libraries_->prepare_stage(stage);
        });
    }
    const bool vertex = desc.stage == nvn_shader_stage::vertex;
    // Just the stage that was missing is named; the other code is given as 0.
    count_skip(true, vertex ? stage_key : 0, vertex ? 0 : stage_key);
    return true;
}

void PipelineTable::count_skip(bool stage, std::uint64_t vertex_code, std::uint64_t fragment_code) {
    const std::int64_t frame = frame_.load(std::memory_order_relaxed);
    bool print = false;
    {
        std::lock_guard hold(lock_);
        ++skips_.draws;
        ++(stage ? skips_.for_stage : skips_.for_pipeline);
        // Counts frames with at least one skip: three draws left out in frame 10 and one in frame
        // 12 add 4 to draws and 2 to frames.
        if (frame != last_skip_frame_) {
            last_skip_frame_ = frame;
            ++skips_.frames;
        }
        // Decided under the lock and printed outside it. After 600 skips the counters go on, but
        // the log is silent.
        print = skips_.draws <= most_skips_printed;
    }
    if (!print)
        return;
    core::buffered_printf(
        "nvn_vk_skip: frame %lld: a draw left out, its %s was not ready: vertex code %016llx, "
        "fragment code %016llx\n",
        static_cast<long long>(frame), stage ? "stage" : "pipeline (stage library or link)",
        static_cast<unsigned long long>(vertex_code),
        static_cast<unsigned long long>(fragment_code));
}

// The lines of KS_VK_HOLDLOG and KS_VK_DEBUG for a pipeline that a draw made (`reason` says why
// no worker had) or waited for.
void PipelineTable::print_hold(const Entry& entry, double ms, const char* reason) {
    // Reads the record without lock_, so it must be done. The vertex stage is used without a test:
    // pipeline() returns early without one.
    const Pipeline& pipeline = entry.pipeline;
    const PipeKey& key = pipeline.key;
    const Stage& vertex = *pipeline.vertex;
    const auto code = [](const Stage* stage) {
        return static_cast<unsigned long long>(stage ? stage->stage_key : 0);
    };
    const int topology = std::to_underlying(key.topology);
    const int format = static_cast<int>(key.colour_formats[0]);
    const int depth = static_cast<int>(key.depth_format);
    const auto& words = vertex.key.words;
    if (settings_.hold_log) {
        const char* fight = fight_near_.load(std::memory_order_relaxed) ? "fight" : "no fight";
        const long long frame = frame_.load(std::memory_order_relaxed);
        // A null reason means the draw waited, and entry.how then tells how the worker made the
        // pipeline.
        if (reason) {
            core::buffered_printf(
                "nvn_vk_hold: frame %lld (%s): PIPELINE made at the draw, %.2f ms: vertex code "
                "%016llx (variant key %x %x %x %x, forced outputs %x), fragment code %016llx, "
                "topology class %d, %d colour (format %d), depth %d, samples %d; it was %s\n",
                frame, fight, ms, code(&vertex), words[0], words[1], words[2], words[3],
                vertex.key.key_word, code(pipeline.fragment), topology, int(key.colour_targets),
                format, depth, int(key.samples), reason);
        } else {
            const char* made = !pipeline.from_libraries ? "whole (no libraries)"
                               : entry.how == LibrariesHow::ready
                                   ? "by a link of ready stage libraries"
                                   : "with a library compiled for it";
            core::buffered_printf(
                "nvn_vk_hold: frame %lld (%s): PIPELINE waited for (a worker was making it), "
                "%.2f ms: vertex code %016llx (key %x %x %x %x, forced outputs %x), fragment code "
                "%016llx, topology class %d, %d colour (format %d), depth %d; made %s\n",
                frame, fight, ms, code(&vertex), words[0], words[1], words[2], words[3],
                vertex.key.key_word, code(pipeline.fragment), topology, int(key.colour_targets),
                format, depth, made);
        }
    }
    if (settings_.debug && reason) {
        core::buffered_printf(
            "nvn_vk: pipeline made at a draw (%lld): stages %u/%u, class %d, %d colour (format "
            "%d), depth %d, samples %d: %.1f ms\n",
            static_cast<long long>(++made_at_draws_), key.vertex_stage, key.fragment_stage,
            topology, int(key.colour_targets), format, depth, int(key.samples), ms);
    }
}

// On a worker, for a record the skip path entered: made unless a draw has taken it meanwhile.
std::uint64_t creations_not_in_cache(const std::optional<LibraryCounts>& libraries) {
    // No libraries means that whole pipelines are in use and there is nothing to add up. Otherwise
    // the libraries' own count is joined with the feedback's.
    if (!libraries)
        return 0;
    return libraries->not_in_cache + libraries->library_feedback.without;
}

// A record may have several jobs, such as one in the background and a later urgent one. The first
// to move state from 0 to 1 makes the pipeline, and the others find it changed and do nothing.
void PipelineTable::make_queued(Entry& entry) {
    if (std::uint32_t queued = 0; !entry.state.compare_exchange_strong(queued, 1))
        return;
    make_taken(entry);
}

// The caller must already have moved state to 1, and must not hold lock_, which make takes for its
// counters.
void PipelineTable::make_taken(Entry& entry) {
    make(entry, true);
    std::lock_guard hold(lock_);
    counts_.by_workers += entry.pipeline.handle != VK_NULL_HANDLE;
    // Stored with lock_ held, so a draw that has just tested the state in done_.wait cannot miss
    // the wake-up. The release order shows the finished pipeline to draws that read the state
    // without the lock.
    entry.state.store(2, std::memory_order_release);
    done_.notify_all();
}

namespace {

// A refusal names the SPIR-V file of its stage, from the stage table's cache.
PipelineSettings with_stage_cache(PipelineSettings settings, const StageTable& stages) {
    settings.libraries.stage_cache = stages.cache();
    return settings;
}

}  // namespace

// pairs_ is built from settings_ and features_, so the class must declare those two before it. The
// cache is borrowed: the destructor does not destroy it.
PipelineTable::PipelineTable(const Device& device, StageTable& stages, VkPipelineCache cache,
                             PipelineFeatures features, PipelineSettings settings,
                             const VertexLayoutTable* layouts)
    : device_(device),
      stages_(stages),
      cache_(cache),
      features_(libraries_checked(features)),
      settings_(with_stage_cache(std::move(settings), stages)),
      layouts_(layouts),
      pairs_(settings_.pairs, features_.dynamic_vertex_input,
             features_.libraries == LibraryMode::pairs) {
    // A null libraries_ is how the rest of the table knows that pipelines are made whole. The
    // checked features are tested, not those passed in.
    if (features_.libraries != LibraryMode::whole)
        libraries_ =
            std::make_unique<PipelineLibraries>(device, cache, features_, settings_.libraries);
}

// Layouts are freed only for pipelines made whole; a linked one shares its layouts with others
// through the libraries. Vulkan accepts null handles here, so a refused pipeline needs no special
// case.
void PipelineTable::destroy(const Pipeline& pipeline) const {
    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    vk.vkDestroyPipeline(handle, pipeline.handle, nullptr);
    if (pipeline.from_libraries)
        return;
    vk.vkDestroyPipelineLayout(handle, pipeline.layout, nullptr);
    vk.vkDestroyDescriptorSetLayout(handle, pipeline.buffers_layout, nullptr);
    vk.vkDestroyDescriptorSetLayout(handle, pipeline.textures_layout, nullptr);
}

// Makes the pipeline only to fill cache_ and destroys it at once: no record is entered and no draw
// can find it. It runs as a probe, so the made and refused counters do not move, though
// whole_made_ does.
bool PipelineTable::make_for_cache(const PipeKey& key, const Stage& vertex, const Stage& fragment) {
    Pipeline pipeline{.key = key, .vertex = &vertex, .fragment = &fragment};
    make_layout(pipeline, graphics_bindings(vertex, &fragment),
                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, graphics_push_bytes);
    pipeline.handle = create_whole(pipeline, true);
    const bool made = pipeline.handle != VK_NULL_HANDLE;
    destroy(pipeline);
    return made;
}

// The set is filled in make, when a pipeline could not be linked and was made whole with this
// fragment stage.
bool PipelineTable::fragment_made_whole(std::uint64_t variant_hash) const {
    std::lock_guard hold(lock_);
    return whole_fragments_.contains(variant_hash);
}

// Nothing here waits for workers, and their jobs hold this and raw records, so they must have
// ended before. The device must also be done with the pipelines. The body runs before the members
// are destroyed, so linked pipelines go before libraries_ and its layouts.
PipelineTable::~PipelineTable() {
    const DeviceCalls& vk = device_.calls();
    const VkDevice handle = device_.handle();
    for (const auto& entry : entries_)
        destroy(entry->pipeline);
    for (const VkPipeline replaced : replaced_)
        vk.vkDestroyPipeline(handle, replaced, nullptr);
    // Optimised links that no frame has put in yet; no record owns them.
    for (const auto& [entry, optimised] : relinked_)
        vk.vkDestroyPipeline(handle, optimised, nullptr);
    for (const auto& [hash, pipeline] : tessellated_)
        destroy(*pipeline);
    for (const auto& [stage, entry] : compute_)
        if (const Pipeline* made = entry->cell.value())
            destroy(*made);
    for (const auto& [hash, passes] : passes_)
        for (const auto& [key, pass] : passes)
            vk.vkDestroyRenderPass(handle, pass, nullptr);
}

// Raising the generation drops nothing by itself. Each program slot compares it at its next draw
// and then asks for its fragment stage anew; setting an equal look costs nothing.
void PipelineTable::set_look(const StageLook& look) {
    if (look.scaled != look_.scaled || look.film_grain_off != look_.film_grain_off ||
        look.tone_map != look_.tone_map)
        ++look_generation_;
    look_ = look;
}

std::optional<LibraryCounts> PipelineTable::library_counts() const {
    if (!libraries_)
        return std::nullopt;
    return libraries_->counts();
}

PipelineCounts PipelineTable::counts() const {
    std::lock_guard hold(lock_);
    PipelineCounts counts = counts_;
    // Kept outside counts_ as an atomic, because draws answered from the caches add to it without
    // taking lock_.
    counts.refused_draws = refused_draws_.load(std::memory_order_relaxed);
    const PairCounts pairs = pairs_.counts();
    counts.pass_signatures = pairs.signatures;
    counts.fragment_only = pairs.fragment_only;
    counts.shared_vertex = pairs.shared_vertex;
    return counts;
}

// Takes lock_, so the caller must not hold it. A stage waited for 4 ms adds 4 to stage_wait_ms and
// to hold_ms, and one to stage_holds and stage_waits. For a pipeline only the time is added here,
// as its callers raise counts_.waited themselves.
void PipelineTable::note_hold(double ms, Hold kind) {
    std::lock_guard hold(lock_);
    switch (kind) {
    case Hold::stage_made:
        ++counts_.stage_holds;
        ++counts_.stages_made_at_draw;
        counts_.stage_hold_ms += ms;
        break;
    case Hold::stage_waited:
        ++counts_.stage_holds;
        ++counts_.stage_waits;
        counts_.stage_wait_ms += ms;
        break;
    case Hold::pipeline_made:
        ++counts_.pipeline_holds;
        counts_.pipeline_hold_ms += ms;
        break;
    case Hold::pipeline_waited: counts_.wait_ms += ms; break;
    }
    counts_.hold_ms += ms;
    counts_.longest_hold_ms = std::max(counts_.longest_hold_ms, ms);
}

// Needs lock_ and a key that find has just not found, since duplicates are not looked for. State 0
// leaves the record for any thread to take; state 1 makes the caller its maker from the start, so
// no worker can slip in between.
PipelineTable::Entry* PipelineTable::enter(const PipeKey& key, std::size_t bucket,
                                           const Stage* vertex, const Stage* fragment,
                                           std::uint32_t state) {
    auto owned = std::make_unique<Entry>();
    owned->pipeline = {.key = key, .vertex = vertex, .fragment = fragment};
    owned->state.store(state, std::memory_order_relaxed);
    owned->next = buckets_[bucket];
    Entry* entered = owned.get();
    entries_.push_back(std::move(owned));
    buckets_[bucket] = entered;
    return entered;
}

// Needs lock_, as enter changes the chains.
PipelineTable::Entry* PipelineTable::find(const PipeKey& key, std::size_t bucket) const {
    Entry* entry = buckets_[bucket];
    while (entry && !(entry->pipeline.key == key))
        entry = entry->next;
    return entry;
}

// Runs under lock_ and only gathers the jobs; the caller hands them over after letting go. Without
// workers nothing is entered, as nobody would make it ahead. Keys that already have a record are
// passed over, whoever entered it.
void PipelineTable::enter_offers(const PairOffers& offers,
                                 std::vector<std::pair<WorkerPlace, Entry*>>& queue) {
    if (!worker_queue_)
        return;
    for (const PredictedPipeline& predicted : offers.pipelines) {
        const std::size_t bucket = pipe_key_hash(predicted.key) % bucket_count;
        if (find(predicted.key, bucket))
            continue;
        Entry* entry = enter(predicted.key, bucket, predicted.vertex, predicted.fragment, 0);
        entry->by_pairs = true;
        entry->blind = predicted.blind;
        ++counts_.pair_predicted;
        ++(predicted.blind ? counts_.blind_predicted : counts_.container_predicted);
        // Blind predictions go to the foreground list, and those from a container's signatures
        // behind them to the background list.
        queue.emplace_back(predicted.blind ? WorkerPlace::foreground : WorkerPlace::background,
                           entry);
    }
}

// Outside the lock: the records' jobs, and the pair libraries of cross pairs.
void PipelineTable::queue_offers(const PairOffers& offers) {
    if (!worker_queue_)
        return;
    for (const CrossPair& pair : offers.pair_libraries)
        worker_queue_(WorkerPlace::background, JobKind::pipeline, [this, pair] {
            // The libraries are made before lock_ is taken, so draws are not held up by the
            // compile.
            prepare_libraries(*pair.vertex, pair.fragment);
            std::lock_guard hold(lock_);
            ++counts_.cross_pairs;
        });
}

// Three steps in a fixed order: under lock_ the pairing names its offers and their records are
// entered, then the jobs are queued without the lock, then the cross pairs. A draw arriving in
// between finds the record in state 0 and makes it itself.
void PipelineTable::program_made(const MadeProgram& made) {
    std::vector<std::pair<WorkerPlace, Entry*>> queue;
    PairOffers offers;
    {
        std::lock_guard hold(lock_);
        offers = pairs_.program_made(made.vertex, made.fragment, made.container,
                                     made.sample_shading, made.in_play);
        enter_offers(offers, queue);
    }
    for (const auto& [place, entry] : queue)
        worker_queue_(place, JobKind::pipeline, [this, entry] { make_queued(*entry); });
    queue_offers(offers);
}

void PipelineTable::fragment_only_made(const Stage& fragment) {
    // With a library per stage its own library links with any vertex stage's: nothing to pair.
    if (libraries_ && libraries_->prepare_fragment(fragment))
        return;
    PairOffers offers;
    {
        std::lock_guard hold(lock_);
        offers = pairs_.fragment_only_made(fragment);
    }
    queue_offers(offers);
}

void PipelineTable::stage_made(const Stage& stage) {
    if (libraries_)
        libraries_->prepare_stage(stage);
}

// The path of a stage at a draw: the slot's kept stage if it serves the key, else the stage table,
// which finds, makes or waits for it. Near a fight a stage that is not ready is queued and the
// draw left out. no_stage_ is set along the way, so why_no_stage speaks of the latest call alone.
const Stage* PipelineTable::draw_stage(nvn_program& program, StageKind kind, const DrawKey& key) {
    const auto stage = static_cast<nvn_shader_stage>(std::to_underlying(kind));
    ProgramStage& slot = program.stage(stage);
    // A slot without code counts as skipped; from the next assignment on, a null answer means a
    // failure unless the skip path sets it back.
    no_stage_ = NoStage::skipped;
    if (slot.code.empty())
        return nullptr;
    no_stage_ = NoStage::failed;
    StageSlot& kept = slot.attachment.ensure<StageSlot>();
    // A fragment stage kept under an older look may no longer be right. Clearing it sends the draw
    // to the stage table with the present look.
    if (kind == StageKind::fragment && kept.look_generation != look_generation_)
        kept.stage = nullptr;
    // A failed stage is kept as well, so later draws with the same key get null here at once and
    // it is not tried at every draw.
    if (kept.stage && kept.stage->serves(key))
        return kept.stage->made() ? kept.stage : nullptr;

    const std::optional<StageDesc> desc = stage_desc_fill(program, stage, look_);
    if (!desc)
        return nullptr;
    const std::uint64_t stage_key = stages_.stage_key(*desc);
    // skip_stage queues work and counts, so it stands last and runs only when the other conditions
    // hold. Compute is never left out this way.
    if (kind != StageKind::compute && settings_.skip && worker_queue_ &&
        fight_near_.load(std::memory_order_relaxed) && skip_stage(*desc, stage_key, key)) {
        no_stage_ = NoStage::skipped;
        return nullptr;
    }
    const auto start = std::chrono::steady_clock::now();
    MadeHow how = MadeHow::found;
    Stage& made = stages_.ensure(*desc, stage_key, key, &how);
    // A stage that was found costs no hold. One that this thread made or waited for did stop the
    // render thread, and the time is counted under its own kind.
    if (how != MadeHow::found) {
        const double ms = since(start);
        note_hold(ms, how == MadeHow::made ? Hold::stage_made : Hold::stage_waited);
        if (settings_.hold_log) {
            StageHold held{.frame = frame_.load(std::memory_order_relaxed),
                           .in_fight = in_fight_.load(std::memory_order_relaxed),
                           .waited = how == MadeHow::waited,
                           .ms = ms,
                           .program = desc->program,
                           .asked = key,
                           .stage = &made};
            if (hold_sources_.log)
                held.handed_over = hold_sources_.log->find(stage_key);
            if (hold_sources_.waiting)
                std::tie(held.foreground_waiting, held.background_waiting) =
                    hold_sources_.waiting();
            core::console_write(stage_hold_lines(held));
        }
    }
    made.group_size = slot.compute.work_group;
    kept.stage = &made;
    kept.look_generation = look_generation_;
    return made.made() ? &made : nullptr;
}

// Answers from the memo, then the small cache, then the table. Null means the draw is left out for
// now or has no vertex stage. A refused pipeline is returned with a null handle, which the caller
// must test before binding.
const Pipeline* PipelineTable::pipeline(const PipeKey& key, const Stage* vertex,
                                        const Stage* fragment) {
    if (!vertex)
        return nullptr;
    // The acquire load pairs with the release store of 2, so the pipeline's fields can be read
    // without lock_. used must be set, so the work of a first draw is not bypassed, and the key is
    // compared because another key may hold the slot.
    const auto usable = [&key](const Entry* entry) {
        return entry && entry->used && entry->state.load(std::memory_order_acquire) == 2 &&
               entry->pipeline.key == key;
    };
    const auto answer = [this](const Entry* entry) {
        if (entry->pipeline.handle == VK_NULL_HANDLE)
            refused_draws_.fetch_add(1, std::memory_order_relaxed);  // the draw is left out
        return &entry->pipeline;
    };
    if (usable(memo_))
        return answer(memo_);
    const std::uint32_t slot = cache_slot(key);
    if (usable(cached_[slot])) {
        memo_ = cached_[slot];
        return answer(memo_);
    }

    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    // The clock starts before the lock is taken, so waiting for lock_ counts as part of a hold.
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock hold(lock_);
    Entry* entry = find(key, bucket);
    // Near a fight only a finished record or a cheap link is allowed past this block. A record in
    // state 1 is never linked here, since a worker owns it.
    if (settings_.skip && worker_queue_ && fight_near_.load(std::memory_order_relaxed) &&
        (!entry || entry->state.load(std::memory_order_acquire) != 2)) {
        // A link of ready stage libraries costs little: it is made here even in a fight.
        const bool link_now = libraries_ &&
                              (!entry || entry->state.load(std::memory_order_acquire) == 0) &&
                              libraries_->stage_libraries_ready(key, *vertex, fragment);
        if (!link_now) {
            // A record predicted for the background list, behind whole containers, is queued
            // again at the head: the draw is left out until it is made.
            Entry* queued = nullptr;
            // A new key gets a record and a job. A waiting record that is not yet urgent gets a
            // second job at the head. One that is urgent or being made gets nothing, so repeated
            // draws do not flood the list.
            if (!entry)
                queued = enter(key, bucket, vertex, fragment, 0);
            else if (entry->state.load(std::memory_order_acquire) == 0 && !entry->urgent)
                queued = entry;
            if (queued) {
                queued->urgent = true;
                ++skips_.queued;
                // Called with lock_ held, so the queue must only store the job. If it ran the job
                // in place, make_queued would need the same lock.
                worker_queue_(WorkerPlace::urgent, JobKind::pipeline,
                              [this, queued] { make_queued(*queued); });
            }
            // count_skip takes lock_ itself.
            hold.unlock();
            count_skip(false, vertex->stage_key, fragment ? fragment->stage_key : 0);
            return nullptr;
        }
    }
    bool make_here = false;
    bool waited = false;
    const char* reason = "not known to anyone (no record, no prediction)";
    // One of four cases holds. No record: enter it as already taken. State 0: take it from its
    // worker, whose job will later find nothing to do. State 1: wait for the maker. State 2: a
    // worker has finished it, and the draw only has its first use to note.
    if (!entry) {
        entry = enter(key, bucket, vertex, fragment, 1);
        make_here = true;
    } else if (std::uint32_t queued = 0; entry->state.compare_exchange_strong(queued, 1)) {
        make_here = true;
        reason = "queued for a worker that had not begun";
    } else if (entry->state.load(std::memory_order_acquire) != 2) {
        ++counts_.waited;
        waited = true;
        // Lives as long as the wait, so the entry in the wait records goes when the draw moves on.
        std::optional<ListedWait> listed;
        if (wait_records_)
            listed.emplace(*wait_records_, "pipe_get", __LINE__);
        // Waiting releases lock_, which the maker needs in order to store 2.
        done_.wait(hold, [entry] { return entry->state.load(std::memory_order_acquire) == 2; });
    }
    if (make_here) {
        // Creation may take long and make takes lock_ for its own counters, so the lock is
        // released first. State 1 keeps other threads off the record meanwhile.
        hold.unlock();
        make(*entry);
        hold.lock();
        entry->state.store(2, std::memory_order_release);
        done_.notify_all();
    }
    // Read before used is set below. A listed record came from pipes.bin and must not be appended
    // again.
    const bool first_draw = !entry->used && !entry->listed;
    PairOffers offers;
    std::vector<std::pair<WorkerPlace, Entry*>> queue;
    if (!entry->used) {
        // The first draw shows the pairing a pass signature really in use, and it may offer other
        // pipelines for it. This happens once per record.
        offers = pairs_.drawn(key, *vertex, fragment);
        enter_offers(offers, queue);
        // A prediction counts as used when a worker had made the pipeline or was making it. If the
        // draw had to make it, the prediction came too late.
        if ((entry->predicted || entry->by_pairs) && !make_here)
            ++counts_.predictions_used;
        if (entry->by_pairs && !make_here) {
            ++counts_.pair_predictions_used;
            counts_.blind_predictions_used += entry->blind ? 1 : 0;
        }
    }
    entry->used = true;
    hold.unlock();
    for (const auto& [place, queued] : queue)
        worker_queue_(place, JobKind::pipeline, [this, queued] { make_queued(*queued); });
    queue_offers(offers);
    // A link of stage libraries that were all ready is no hold.
    const double ms = since(start);
    if (make_here && !(entry->pipeline.from_libraries && entry->how == LibrariesHow::ready))
        note_hold(ms, Hold::pipeline_made);
    // Kept apart from the making: a draw that waited did no work itself, so its time goes to
    // wait_ms.
    if (waited)
        note_hold(ms, Hold::pipeline_waited);
    if (make_here || waited)
        print_hold(*entry, ms, make_here ? reason : nullptr);
    if (first_draw && settings_.pipes_file)
        (void)append_pipe(
            *settings_.pipes_file,
            graphics_pipe_record(key, vertex->variant_hash, fragment ? fragment->variant_hash : 0));
    // Set last, after used, so the quick path takes over from the next draw with this key. The
    // record that had the slot is only displaced and can still be found in the table.
    memo_ = entry;
    cached_[slot] = entry;
    return answer(entry);
}

// Only looks: it makes nothing and does not compare a draw key, so the caller must check that the
// stage serves its draw. A stage not finished, or a fragment stage of an older look, gives null.
const Stage* PipelineTable::kept_stage(const nvn_program& program, StageKind kind) const {
    const auto stage = static_cast<nvn_shader_stage>(std::to_underlying(kind));
    const StageSlot* kept = program.stage(stage).attachment.get<StageSlot>();
    if (!kept || !kept->stage || kept->stage->state.load(std::memory_order_acquire) != 2)
        return nullptr;
    if (kind == StageKind::fragment && kept->look_generation != look_generation_)
        return nullptr;
    return kept->stage;
}

// True only when a job was queued by this call. False covers a table without workers as well as a
// record that is urgent, being made or done.
bool PipelineTable::queue_predicted(const PipeKey& key, const Stage& vertex,
                                    const Stage* fragment) {
    if (!worker_queue_)
        return false;
    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    Entry* entry = nullptr;
    {
        std::lock_guard hold(lock_);
        // Told to the pairing before the record is looked up, so the vertex stage's layout becomes
        // known even when the pipeline already exists.
        pairs_.laid(vertex, key.vertex_layout_number());
        entry = find(key, bucket);
        // A record no worker has begun, queued behind whole containers, goes to the head too.
        if (entry && (entry->urgent || entry->state.load(std::memory_order_acquire) != 0))
            return false;
        if (!entry) {
            entry = enter(key, bucket, &vertex, fragment, 0);
            // Set for new records alone; one that the pairing entered keeps by_pairs and is
            // counted there.
            entry->predicted = true;
        }
        entry->urgent = true;
    }
    worker_queue_(WorkerPlace::urgent, JobKind::pipeline, [this, entry] { make_queued(*entry); });
    return true;
}

PipelineTable::LookedStage PipelineTable::looked_stage(const nvn_program& program, StageKind kind) {
    const auto stage = static_cast<nvn_shader_stage>(std::to_underlying(kind));
    // The slot's attachment is the renderer's own state, kept on the render thread as the draws
    // keep theirs; the program itself is not changed.
    ProgramStage& slot = const_cast<nvn_program&>(program).stage(stage);
    if (slot.code.empty())
        return {};
    StageSlot& kept = slot.attachment.ensure<StageSlot>();
    // The look matters to the fragment stage alone. Others use generation 0, so a change of look
    // does not make them work out the key again.
    const std::uint32_t generation = kind == StageKind::fragment ? look_generation_ : 0;
    if (!kept.stage_key || kept.key_generation != generation) {
        const std::optional<StageDesc> desc = stage_desc_fill(program, stage, look_);
        // When no description can be filled, 0 is kept as the key, so the attempt is not repeated
        // until the generation changes.
        kept.stage_key = desc ? stages_.stage_key(*desc) : 0;
        kept.key_generation = generation;
    }
    return {kept_stage(program, kind), *kept.stage_key};
}

// For a draw seen ahead whose stages are not made yet. Descriptions are filled here, on the
// calling thread, and copied, because the programs may change before the job runs. False means
// that nothing was queued.
bool PipelineTable::queue_with_stages(const PipeKey& key, const nvn_program& vertex_program,
                                      const DrawKey& vertex_key,
                                      const nvn_program* fragment_program, LayoutOf layout_of) {
    if (!worker_queue_)
        return false;
    const std::optional<StageDesc> vertex =
        stage_desc_fill(vertex_program, nvn_shader_stage::vertex, look_);
    if (!vertex)
        return false;
    std::shared_ptr<const CopiedDesc> fragment;
    if (fragment_program) {
        const std::optional<StageDesc> desc =
            stage_desc_fill(*fragment_program, nvn_shader_stage::fragment, look_);
        if (!desc)
            return false;
        fragment = std::make_shared<const CopiedDesc>(*desc);
    }
    auto copy = std::make_shared<const CopiedDesc>(*vertex);
    worker_queue_(WorkerPlace::urgent, JobKind::pipeline,
                  [this, key, copy, vertex_key, fragment, layout_of = std::move(layout_of)] {
                      // Another worker makes the fragment stage while this one makes the vertex
                      // stage.
                      if (fragment)
                          worker_queue_(WorkerPlace::urgent, JobKind::stage, [this, fragment] {
                              // The result is not used here. make_with_stages asks for the same
                              // stage and then finds it or waits for it, so it is made once.
                              stages_.ensure(fragment->desc, stages_.stage_key(fragment->desc), {});
                          });
                      make_with_stages(key, layout_of, copy->desc, vertex_key,
                                       fragment ? &fragment->desc : nullptr);
                  });
    return true;
}

// Runs in order on a worker: both stages, the vertex variant, the layout, and only then the key,
// which names all of them. Any stage that fails ends it without entering a record, and the draw
// finds that out for itself.
void PipelineTable::make_with_stages(PipeKey key, const LayoutOf& layout_of,
                                     const StageDesc& vertex_desc, const DrawKey& vertex_key,
                                     const StageDesc* fragment_desc) {
    const std::uint64_t vertex_code = stages_.stage_key(vertex_desc);
    const Stage* vertex = &stages_.ensure(vertex_desc, vertex_code, vertex_key);
    const Stage* fragment = nullptr;
    if (fragment_desc) {
        fragment = &stages_.ensure(*fragment_desc, stages_.stage_key(*fragment_desc), {});
        if (!fragment->made())
            return;
    }
    if (!vertex->made())
        return;
    // The variant the draw will ask for: it writes what the fragment stage reads.
    if (const std::uint32_t forced = fragment ? fragment->inputs & ~vertex->outputs : 0) {
        // The bits are the locations that the fragment stage reads and the vertex stage does not
        // write. Inputs 0b0111 against outputs 0b0011 give 0b0100, and the variant is asked for
        // with that location forced.
        DrawKey variant = vertex_key;
        variant.key_word = forced;
        vertex = &stages_.ensure(vertex_desc, vertex_code, variant);
        if (!vertex->made())
            return;
    }
    if (layout_of) {
        // Needs the inputs of the final vertex stage, so it comes after the variant. 0 means that
        // no layout is known, and without one the key could not match the draw's.
        const std::uint32_t layout = layout_of(vertex->inputs);
        if (layout == 0)
            return;
        key.set_vertex_layout_number(layout);
    }
    // The key has to be complete before it is hashed; a field changed later would leave the record
    // in the wrong bucket. 0 stands for no fragment stage.
    key.vertex_stage = vertex->serial;
    key.fragment_stage = fragment ? fragment->serial : 0;
    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    Entry* entry = nullptr;
    {
        std::lock_guard hold(lock_);
        entry = find(key, bucket);
        if (entry) {
            // An existing record in state 0 is taken over here, and the job queued for it will
            // find it gone.
            if (std::uint32_t queued = 0; !entry->state.compare_exchange_strong(queued, 1))
                return;  // made, or being made
        } else {
            entry = enter(key, bucket, vertex, fragment, 1);
            entry->predicted = true;
        }
    }
    make_taken(*entry);
    std::lock_guard hold(lock_);
    ++counts_.made_with_stages;
}

// Makes the pipeline on the calling thread, for a record read from pipes.bin. False means that the
// key already had a record, which is then left as it is. It enters in state 1, so no other thread
// can take it, and listed keeps the first draw from writing it to the file again.
bool PipelineTable::make_ahead(const PipeKey& key, const Stage& vertex, const Stage* fragment) {
    const std::size_t bucket = pipe_key_hash(key) % bucket_count;
    Entry* entry = nullptr;
    {
        std::lock_guard hold(lock_);
        if (find(key, bucket))
            return false;
        pairs_.listed(key, vertex, fragment);
        entry = enter(key, bucket, &vertex, fragment, 1);
        entry->listed = true;
    }
    make_taken(*entry);
    return true;
}

// Fills in the layouts and binding counts. It must run before the creation, which reads
// pipeline.layout. Set 0 holds the buffers and set 1 the textures, the order that the shaders' set
// numbers expect.
void PipelineTable::make_layout(Pipeline& pipeline, const SetBindings& sets,
                                VkShaderStageFlags push_stages, std::uint32_t push_bytes,
                                bool graphics) {
    const DeviceCalls& vk = device_.calls();
    // Counts the bindings of all stages together: 20 in the vertex stage and 13 in the fragment
    // stage make 33, one too many, and set 0 becomes an ordinary set. The draw must read
    // pushed_buffers to know which way to bind.
    pipeline.pushed_buffers =
        features_.push_descriptors && graphics && sets.buffers.size() <= most_pushed_bindings;
    pipeline.buffer_bindings = static_cast<std::uint32_t>(sets.buffers.size());
    pipeline.texture_bindings = static_cast<std::uint32_t>(sets.textures.size());
    const auto [buffers_layout, textures_layout] =
        make_set_layouts(device_, sets, pipeline.pushed_buffers,
                         "vkCreateDescriptorSetLayout(V.device, &li, NULL, &p->dl[i])");
    pipeline.buffers_layout = buffers_layout;
    pipeline.textures_layout = textures_layout;
    const VkDescriptorSetLayout set_layouts[] = {pipeline.buffers_layout, pipeline.textures_layout};
    const VkPushConstantRange push{.stageFlags = push_stages, .offset = 0, .size = push_bytes};
    const VkPipelineLayoutCreateInfo layout{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                            .setLayoutCount = 2,
                                            .pSetLayouts = set_layouts,
                                            .pushConstantRangeCount = push_bytes ? 1u : 0u,
                                            .pPushConstantRanges = &push};
    check(vk.vkCreatePipelineLayout(device_.handle(), &layout, nullptr, &pipeline.layout),
          "vkCreatePipelineLayout(V.device, &pl, NULL, &p->layout)");
}

// The caller must own the record, in state 1, and must not hold lock_. It does not set state 2;
// that is left to the caller, after this returns. ahead is true on the workers' path and false at
// a draw.
void PipelineTable::make(Entry& entry, bool ahead) {
    Pipeline& pipeline = entry.pipeline;
    if (libraries_) {
        // No value means that the libraries cannot give this pipeline, and it is then made whole
        // below.
        if (std::optional<LinkedPipeline> linked =
                libraries_->link(pipeline.key, *pipeline.vertex, pipeline.fragment, !ahead)) {
            pipeline.handle = linked->handle;
            pipeline.layout = linked->layout;
            pipeline.buffers_layout = linked->buffers_layout;
            pipeline.textures_layout = linked->textures_layout;
            pipeline.buffer_bindings = linked->buffer_bindings;
            pipeline.texture_bindings = linked->texture_bindings;
            pipeline.pushed_buffers = linked->pushed_buffers;
            pipeline.universal_layout = linked->universal_layout;
            pipeline.from_libraries = true;
            entry.how = linked->how;
            // Queued while state is still 1. The quick link can be drawn with at once, and
            // frame_presented swaps the handle after the record is done. Without parts or a relink
            // queue the quick link stays.
            if (!linked->parts.empty() && relink_queue_)
                queue_relink(entry, *std::move(linked));
            std::lock_guard hold(lock_);
            ++counts_.linked;
            return;
        }
    }
    if (pipeline.fragment) {
        std::lock_guard hold(lock_);
        // Noted before the creation, so fragment_made_whole can answer true even if the driver
        // then refuses the pipeline.
        whole_fragments_.insert(pipeline.fragment->variant_hash);
    }
    make_layout(pipeline, graphics_bindings(*pipeline.vertex, pipeline.fragment),
                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, graphics_push_bytes);
    pipeline.handle = create_whole(pipeline);
}

// Builds the full create info from the key, the stages and the features. The structs point at one
// another and at local arrays, so they must all live until the create call. States that are
// dynamic on the device get a neutral value here, the others the key's. Must be called without
// lock_, and gives null on refusal.
VkPipeline PipelineTable::create_whole(const Pipeline& pipeline, bool probe) {
    const PipeKey& key = pipeline.key;
    const bool state3 = features_.dynamic_state3;

    std::array<VkPipelineShaderStageCreateInfo, 4> shader_stages{};
    std::uint32_t stage_count = 0;
    const auto add_stage = [&](VkShaderStageFlagBits kind, const Stage* stage) {
        if (stage)
            shader_stages[stage_count++] = {
                .sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .stage = kind,
                .module = stage->module,
                .pName = "main"};
    };
    add_stage(VK_SHADER_STAGE_VERTEX_BIT, pipeline.vertex);
    add_stage(VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, pipeline.control);
    add_stage(VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, pipeline.evaluation);
    add_stage(VK_SHADER_STAGE_FRAGMENT_BIT, pipeline.fragment);
    // The game's tessellator puts the domain's origin at the lower left: with Vulkan's upper-left
    // one the triangles of a patch would face the other way.
    const VkPipelineTessellationDomainOriginStateCreateInfo domain_origin{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_DOMAIN_ORIGIN_STATE_CREATE_INFO,
        .domainOrigin = VK_TESSELLATION_DOMAIN_ORIGIN_LOWER_LEFT};
    // Passed on only when there is a control stage. patch_size is 0 otherwise, and the floor of 1
    // keeps the struct valid.
    const VkPipelineTessellationStateCreateInfo tessellation{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO,
        .pNext = &domain_origin,
        .patchControlPoints = std::max<std::uint32_t>(pipeline.patch_size, 1)};

    // The vertex input a device without dynamic vertex input bakes in.
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputBindingDivisorDescriptionEXT> divisors;
    std::vector<VkVertexInputAttributeDescription> attributes;
    // With dynamic vertex input the draw sets the layout, and nothing is baked. Without a layout
    // table the input stays empty as well.
    const VertexLayout* layout = !features_.dynamic_vertex_input && layouts_
                                     ? layouts_->layout(key.vertex_layout_number())
                                     : nullptr;
    if (layout) {
        for (std::uint32_t i = 0; i < layout->binding_count; ++i) {
            const VertexLayout::Binding& binding = layout->bindings[i];
            bindings.push_back(
                {i, binding.stride,
                 binding.divisor ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
            // 0 steps once a vertex and 1 once an instance, which the input rate alone expresses.
            // Only a larger one, such as 4, needs the divisor struct and its extension.
            if (binding.divisor > 1) {
                constexpr const char* lacked =
                    "an instance divisor above 1 on a GPU without dynamic vertex input or "
                    "VK_EXT_vertex_attribute_divisor";
                // Reported wherever the pipeline is made, ahead of its draws too; the draws
                // with it are left out, never drawn one instance a vertex.
                if (!features_.attribute_divisor) {
                    missing(lacked);
                    return VK_NULL_HANDLE;
                }
                divisors.push_back({i, binding.divisor});
            }
        }
        for (std::uint32_t i = 0; i < layout->attribute_count; ++i) {
            const VertexLayout::Attribute& attribute = layout->attributes[i];
            attributes.push_back({attribute.location, attribute.binding,
                                  static_cast<VkFormat>(attribute.format), attribute.offset});
        }
    }
    const VkPipelineVertexInputDivisorStateCreateInfoEXT divisor_state{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_DIVISOR_STATE_CREATE_INFO_EXT,
        .vertexBindingDivisorCount = static_cast<std::uint32_t>(divisors.size()),
        .pVertexBindingDivisors = divisors.data()};
    // The divisor struct is chained only when it has entries, because Vulkan does not allow its
    // count to be 0.
    const VkPipelineVertexInputStateCreateInfo vertex_input{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .pNext = divisors.empty() ? nullptr : &divisor_state,
        .vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size()),
        .pVertexBindingDescriptions = bindings.data(),
        .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size()),
        .pVertexAttributeDescriptions = attributes.data()};
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = topology_of(key.topology)};
    // Gives the counts alone: viewport and scissor are dynamic, so their values come from the
    // draw.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    const VkPipelineRasterizationProvokingVertexStateCreateInfoEXT provoking{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_PROVOKING_VERTEX_STATE_CREATE_INFO_EXT,
        .provokingVertexMode = VK_PROVOKING_VERTEX_MODE_LAST_VERTEX_EXT};
    // Without the dynamic state the key decides: 0 is points, 1 is lines and anything above is
    // fill. With it the value is ignored, and fill stands in.
    const VkPolygonMode polygon = state3 || key.polygon_mode > 1 ? VK_POLYGON_MODE_FILL
                                  : key.polygon_mode == 0        ? VK_POLYGON_MODE_POINT
                                                                 : VK_POLYGON_MODE_LINE;
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .pNext = features_.provoking_vertex ? &provoking : nullptr,
        .depthClampEnable = key.depth_clamp != 0 && features_.depth_clamp,
        .polygonMode = polygon,
        .lineWidth = 1.0f};
    // All bits are set when the draw supplies the mask itself.
    const VkSampleMask sample_mask = state3 ? ~0u : key.sample_mask;
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max<int>(key.samples, 1)),
        .sampleShadingEnable = key.sample_shading == 1 && features_.sample_shading,
        .minSampleShading = 1.0f,
        .pSampleMask = &sample_mask,
        .alphaToCoverageEnable = key.alpha_to_coverage != 0};
    // Tests, writes and compare operations are dynamic, so only the upper depth bound needs a
    // value.
    const VkPipelineDepthStencilStateCreateInfo depth_stencil{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO,
        .maxDepthBounds = 1.0f};
    const std::uint32_t targets = std::min<std::uint32_t>(key.colour_targets, 8);
    // With render-pass objects the subpass names every colour location a fragment stage may
    // write, those past the pass's targets as unused: a colour that no attachment takes then goes
    // nowhere, as with dynamic rendering, and the layer has nothing to say of it. A pass of fewer
    // references is compatible with it, the missing ones counting as unused.
    const std::uint32_t slots =
        features_.render_passes && pipeline.fragment
            ? std::max(targets, std::min<std::uint32_t>(device_.limits().maxColorAttachments,
                                                        PipeKey::most_targets))
            : targets;
    // Starts out zeroed, so the slots past targets have an empty write mask and store nothing.
    std::array<VkPipelineColorBlendAttachmentState, PipeKey::most_targets> blends{};
    for (std::uint32_t j = 0; j < targets; ++j) {
        const BlendEquation& blend = key.blend[j];
        // write_masks holds four bits per target: 0xF3 gives target 0 the mask 3, red and green,
        // and target 1 the mask 0xF. Where the mask is dynamic, all four channels are left open
        // and the draw narrows them.
        blends[j] = {.blendEnable = (key.blend_enables >> j & 1) != 0,
                     .srcColorBlendFactor = blend_factor(blend.source_colour),
                     .dstColorBlendFactor = blend_factor(blend.destination_colour),
                     .colorBlendOp = blend_operation(blend.colour_operation),
                     .srcAlphaBlendFactor = blend_factor(blend.source_alpha),
                     .dstAlphaBlendFactor = blend_factor(blend.destination_alpha),
                     .alphaBlendOp = blend_operation(blend.alpha_operation),
                     .colorWriteMask = state3 ? 0xFu : (key.write_masks >> (4 * j) & 0xF)};
    }
    // COPY writes the colour unchanged, so it counts as no logic operation. A key must therefore
    // hold COPY, not 0, when the game uses none.
    const VkPipelineColorBlendStateCreateInfo colour_blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .logicOpEnable = key.logic_op != VK_LOGIC_OP_COPY && features_.logic_op,
        .logicOp = static_cast<VkLogicOp>(key.logic_op),
        .attachmentCount = slots,
        .pAttachments = blends.data()};
    const std::vector<VkDynamicState> dynamic = dynamic_states(features_);
    const VkPipelineDynamicStateCreateInfo dynamic_state{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = static_cast<std::uint32_t>(dynamic.size()),
        .pDynamicStates = dynamic.data()};

    std::array<VkFormat, PipeKey::most_targets> colour_formats{};
    for (std::uint32_t j = 0; j < targets; ++j)
        colour_formats[j] = static_cast<VkFormat>(key.colour_formats[j]);
    const DepthAttachmentFormats depth = depth_attachment_formats(key.depth_format);
    const VkPipelineRenderingCreateInfo rendering{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
        .colorAttachmentCount = targets,
        .pColorAttachmentFormats = colour_formats.data(),
        .depthAttachmentFormat = depth.depth,
        .stencilAttachmentFormat = depth.stencil};
    // The subpass must have as many colours as the blend state has attachments, hence slots here
    // too. render_pass takes pass_lock_ and lock_, which is why this comes before lock_ is taken
    // below.
    RenderPassKey subpass = render_pass_key(key);
    subpass.colour_count = std::uint8_t(slots);
    const VkRenderPass pass = features_.render_passes ? render_pass(subpass) : VK_NULL_HANDLE;

    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = features_.render_passes ? nullptr : &rendering,
        .stageCount = stage_count,
        .pStages = shader_stages.data(),
        .pVertexInputState = &vertex_input,
        .pInputAssemblyState = &assembly,
        .pTessellationState = pipeline.control ? &tessellation : nullptr,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pDepthStencilState = &depth_stencil,
        .pColorBlendState = &colour_blend,
        .pDynamicState = &dynamic_state,
        .layout = pipeline.layout,
        .renderPass = pass,
        .subpass = 0};

    // Starts as an error, so a creation refused by the setting goes the same way as one the driver
    // refuses.
    VkResult result = VK_ERROR_INITIALIZATION_FAILED;
    bool refuse = false;
    {
        std::lock_guard hold(lock_);
        ++whole_made_;
        // A negative setting refuses every creation, 0 refuses none, as the count is at least 1 by
        // now, and 3 refuses the third alone. Probes are counted too.
        refuse = settings_.refuse_pipeline < 0 || whole_made_ == settings_.refuse_pipeline;
    }
    VkPipeline handle = VK_NULL_HANDLE;
    if (!refuse)
        result = device_.calls().vkCreateGraphicsPipelines(device_.handle(), cache_, 1, &info,
                                                           nullptr, &handle);
    std::lock_guard hold(lock_);
    // A probe's outcome is its caller's to count: it draws nothing, and no draw is left out.
    if (probe)
        return result == VK_SUCCESS ? handle : VK_NULL_HANDLE;
    if (result != VK_SUCCESS) {
        handle = VK_NULL_HANDLE;
        ++counts_.refused;
        report_refusal("A WHOLE PIPELINE", result, *pipeline.vertex, pipeline.fragment,
                       "the draws with it are left out", settings_.libraries.stage_cache);
    } else {
        ++counts_.made;
    }
    return handle;
}

// Found or made whole on the spot; no worker makes these and pipes.bin does not list them.
// tessellated_ is used without a lock, so this must stay on one thread. A refused pipeline is kept
// with its null handle and not tried again.
const Pipeline* PipelineTable::tessellation_pipeline(const PipeKey& key, const Stage* vertex,
                                                     const Stage& control, const Stage& evaluation,
                                                     const Stage* fragment,
                                                     std::uint32_t patch_size) {
    if (!vertex)
        return nullptr;
    // The key does not hold the tessellation stages or the patch size, so they are mixed into its
    // hash. Different pipelines may still share a hash; the loop below compares each part in full.
    std::uint64_t hash = pipe_key_hash(key);
    hash = (hash ^ control.serial) * 0x100000001b3ull;
    hash = (hash ^ evaluation.serial) * 0x100000001b3ull;
    hash ^= patch_size;
    const auto answer = [this](const Pipeline& made) {
        if (made.handle == VK_NULL_HANDLE)
            refused_draws_.fetch_add(1, std::memory_order_relaxed);  // the draw is left out
        return &made;
    };
    const auto [first, last] = tessellated_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        const Pipeline& made = *it->second;
        if (made.key == key && made.control == &control && made.evaluation == &evaluation &&
            made.patch_size == patch_size)
            return answer(made);
    }
    const auto start = std::chrono::steady_clock::now();
    auto made = std::make_unique<Pipeline>(Pipeline{.key = key,
                                                    .vertex = vertex,
                                                    .fragment = fragment,
                                                    .control = &control,
                                                    .evaluation = &evaluation,
                                                    .patch_size = patch_size});
    make_layout(*made, tessellation_bindings(*vertex, control, evaluation, fragment),
                VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, graphics_push_bytes);
    made->handle = create_whole(*made);
    note_hold(since(start), Hold::pipeline_made);
    return answer(*tessellated_.emplace(hash, std::move(made))->second);
}

// Never answers null: a refused creation ends the host, since a dispatch has nothing to put in its
// place. The pipeline is kept per stage, and a dispatch that comes while a worker is making it
// waits.
const Pipeline* PipelineTable::compute_pipeline(const Stage& compute, bool* made_here) {
    const auto start = std::chrono::steady_clock::now();
    ComputeEntry& entry = compute_entry(compute);
    const auto [made, how] = make_compute(entry, compute);
    if (made_here)
        *made_here = how == MadeHow::made;
    if (made.handle == VK_NULL_HANDLE) {
        // Nothing could take its place (refused ahead, the worker that made it ends the host).
        fatal(fmt::format("vkCreateComputePipelines (compute stage {}): {}", compute.serial,
                          result_name(entry.result)));
    }
    // A dispatch that made the pipeline or waited for it held the render thread as a draw does.
    if (how == MadeHow::made) {
        note_hold(since(start), Hold::pipeline_made);
    } else if (how == MadeHow::waited) {
        {
            // This scope ends before note_hold, which takes lock_ again.
            std::lock_guard hold(lock_);
            ++counts_.waited;
        }
        note_hold(since(start), Hold::pipeline_waited);
    }
    bool first_dispatch = false;
    {
        std::lock_guard hold(lock_);
        // The exchange lets one dispatch alone see false, so the record is appended once; a
        // pipeline read from the file already has it set.
        first_dispatch = !std::exchange(entry.listed, true);
    }
    if (first_dispatch && settings_.pipes_file)
        (void)append_pipe(*settings_.pipes_file, compute_pipe_record(compute.variant_hash));
    return &made;
}

// The workers' way to the same cell as the dispatch. listed tells that pipes.bin already has the
// pipeline.
void PipelineTable::compute_pipeline_ahead(const Stage& compute, bool listed) {
    ComputeEntry& entry = compute_entry(compute);
    if (listed) {
        // Set before the making, so a dispatch arriving meanwhile does not append the record
        // again.
        std::lock_guard hold(lock_);
        entry.listed = true;
    }
    const auto [made, how] = make_compute(entry, compute);
    // Counted only if this call made it; finding it made or waiting for another thread adds
    // nothing.
    if (made.handle != VK_NULL_HANDLE && how == MadeHow::made) {
        std::lock_guard hold(lock_);
        ++counts_.by_workers;
    }
    // Nothing could take its place, whoever asked for it.
    if (made.handle == VK_NULL_HANDLE)
        fatal(fmt::format("vkCreateComputePipelines (compute stage {}): {}", compute.serial,
                          result_name(entry.result)));
}

// Keyed by the stage's address, so stages must stay where they are while the table lives. The
// entry sits behind a pointer, and the reference stays good after lock_ is released and the map
// grows.
PipelineTable::ComputeEntry& PipelineTable::compute_entry(const Stage& compute) {
    std::lock_guard hold(lock_);
    auto& owned = compute_[&compute];
    if (!owned)
        owned = std::make_unique<ComputeEntry>();
    return *owned;
}

// The first function runs in the one thread that makes the pipeline, the second in a thread that
// has to wait. Call it without lock_, which the making takes for its counters.
std::pair<const Pipeline&, MadeHow> PipelineTable::make_compute(ComputeEntry& entry,
                                                                const Stage& compute) {
    return entry.cell.get(
        [&] {
            Pipeline made{.vertex = &compute};
            // The last argument marks a compute layout, which never uses push descriptors.
            make_layout(made, compute_bindings(compute), VK_SHADER_STAGE_COMPUTE_BIT,
                        compute_push_bytes, false);
            const VkComputePipelineCreateInfo info{
                .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
                .stage = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                          .stage = VK_SHADER_STAGE_COMPUTE_BIT,
                          .module = compute.module,
                          .pName = "main"},
                .layout = made.layout};
            VkResult result = VK_ERROR_INITIALIZATION_FAILED;
            bool refuse = false;
            {
                std::lock_guard hold(lock_);
                ++compute_made_;
                // Works as for whole pipelines, with a count of its own: negative refuses all, 0
                // none, and 2 the second.
                refuse = settings_.refuse_compute < 0 || compute_made_ == settings_.refuse_compute;
            }
            if (!refuse)
                result = device_.calls().vkCreateComputePipelines(device_.handle(), cache_, 1,
                                                                  &info, nullptr, &made.handle);
            std::lock_guard hold(lock_);
            // Stored before the cell hands out the pipeline, so a caller that sees a null handle
            // finds the reason here.
            entry.result = result;
            if (result != VK_SUCCESS)
                made.handle = VK_NULL_HANDLE;
            else
                ++counts_.compute;
            return made;
        },
        // Listed for the watchdog while another thread makes it.
        [this] {
            return wait_records_ ? std::make_unique<ListedWait>(*wait_records_,
                                                                "compute_pipe_ensure", __LINE__)
                                 : nullptr;
        });
}

// Writes only the colour formats, their count, the depth format and the samples; the other fields
// of the key stay. Targets past most_targets are dropped, and a gap keeps its place as UNDEFINED.
bool PipelineTable::pass_formats(PipeKey& key, const TargetFormats& targets) {
    // Clears all slots first. A format left from a wider pass would otherwise make a different key
    // for the same targets.
    key.colour_formats = {};
    const std::size_t count = std::min(targets.colours.size(), PipeKey::most_targets);
    for (std::size_t j = 0; j < count; ++j)
        key.colour_formats[j] = static_cast<std::uint32_t>(targets.colours[j]);
    key.colour_targets = static_cast<std::uint8_t>(count);
    key.depth_format = static_cast<std::uint32_t>(targets.depth);
    // 0 and 1 samples both become 1, so they share a key.
    key.samples = static_cast<std::uint8_t>(std::max<std::uint32_t>(targets.samples, 1));
    // Gaps count as bound here: a list holding nothing but UNDEFINED still answers true.
    return count != 0 || targets.depth != VK_FORMAT_UNDEFINED;
}

VkRenderPass PipelineTable::render_pass(const PipeKey& signature) {
    return render_pass(render_pass_key(signature));
}

// Passes are made once per key and freed by the destructor, so the caller must not destroy the
// handle.
VkRenderPass PipelineTable::render_pass(const RenderPassKey& wanted) {
    // Lookup, hash and plan all use the normalised key, so keys that mean the same pass share one.
    const RenderPassKey key = normalised(wanted);
    // Held through the creation, so two threads asking for the same key cannot both make it.
    std::lock_guard hold(pass_lock_);
    auto& bucket = passes_[render_pass_key_hash(key)];
    for (const auto& [made, pass] : bucket)
        if (made == key)
            return pass;
    const RenderPassPlan plan = plan_render_pass(key);
    const VkSubpassDescription subpass{
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .colorAttachmentCount = plan.colour_count,
        .pColorAttachments = plan.colours.data(),
        .pDepthStencilAttachment = key.depth_format ? &plan.depth : nullptr};
    const VkRenderPassCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .attachmentCount = static_cast<std::uint32_t>(plan.attachments.size()),
        .pAttachments = plan.attachments.data(),
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = static_cast<std::uint32_t>(plan.dependencies.size()),
        .pDependencies = plan.dependencies.data()};
    VkRenderPass pass = VK_NULL_HANDLE;
    check(device_.calls().vkCreateRenderPass(device_.handle(), &info, nullptr, &pass),
          "vkCreateRenderPass(V.device, &ci, NULL, &rp)");
    bucket.emplace_back(key, pass);
    // lock_ is taken inside pass_lock_. Code that holds lock_ must not call this function, or the
    // two could block each other.
    std::lock_guard counting(lock_);
    ++counts_.render_passes;
    return pass;
}

}  // namespace ks::gfx::vk
