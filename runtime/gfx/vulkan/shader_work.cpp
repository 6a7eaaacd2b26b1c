/*
 * Sets up and links what makes shader stages and pipelines off the render thread: a scheduler with
 * three job lists, the tables' callbacks that feed it, and threads of their own for the store, the
 * warm-up and the memory sweep. Starting builds the scheduler first, since the parts made after it
 * refer to it or ask it for counts, and the store and warm-up threads last. Afterwards the
 * per-frame setters pass their values on to the workers, and do nothing while there are none. The
 * shutdown waits for the store and warm-up threads before it closes the scheduler, and what was
 * made ahead is released separately.
 */
#include "gfx/vulkan/shader_work.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

#include "base/env.h"
#include "core/exit.h"
#include "core/guest.h"
#include "core/trace.h"
#include "games/orrin/render/shader_facts.h"
#include "gfx/vulkan/images/formats.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/prepare/container_index.h"
#include "gfx/vulkan/prepare/memory_sweep.h"
#include "gfx/vulkan/present/preparation_hold.h"
#include "gfx/vulkan/replay/draws/vertex_input.h"
#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

// The shader workers' queues as the loading-screen barrier waits for them: the foreground and
// background lists (stages, programs and pipelines); preparation ahead of time is not waited for.
class SchedulerWork final : public QueuedWork {
public:
    // Holds references only, so all three must outlive this object. The optional is still empty at
    // this point and is looked at again in each call that needs it.
    SchedulerWork(Scheduler& scheduler, WaitRecords& waits,
                  const std::optional<StorePreparation>& preparation)
        : scheduler_(scheduler), waits_(waits), preparation_(preparation) {}

    unsigned workers() const override { return scheduler_.workers(); }
    Counts counts() const override {
        const SchedulerCounts counts = scheduler_.counts();
        const ListCounts& fore = counts[JobList::foreground];
        const ListCounts& back = counts[JobList::background];
        const std::uint64_t pipelines_queued = fore.pipelines_queued + back.pipelines_queued;
        const std::uint64_t pipelines_done = fore.pipelines_done + back.pipelines_done;
        // A list's totals include its pipeline jobs, so these are taken out to leave the stages.
        // With 10 queued in the foreground, 4 of them pipelines, and 6 in the background, 1 of
        // them a pipeline, there are 5 pipelines and 16 - 5 = 11 stages.
        return {.stages_queued = fore.queued + back.queued - pipelines_queued,
                .stages_done = fore.done + back.done - pipelines_done,
                .pipelines_queued = pipelines_queued,
                .pipelines_done = pipelines_done};
    }
    void wait_for_a_job(Clock::time_point until) override {
        const ListedWait listed(waits_, "m4_barrier", __LINE__);
        // Read before the wait, so a job that ends in between already makes the totals differ and
        // is not missed. The two raw totals in the condition add up to the stages and pipelines of
        // `counts()`, which only splits them. A wait in which no job ends stops at `until`.
        const std::uint64_t done = counts().done();
        scheduler_.wait_until(
            [done](const SchedulerCounts& counts) {
                return counts[JobList::foreground].done + counts[JobList::background].done != done;
            },
            until);
    }

    // The kept containers come first in the preparation's order: they are made once it has read
    // past them and its list is empty.
    bool kept_containers_left() const override {
        // In any other state, indexing included, the answer is no, so the barrier is not held for
        // containers that nobody is preparing yet.
        if (!preparation_ || preparation_->counters().current() != PreparationState::preparing)
            return false;
        const PreparationCounters& c = preparation_->counters();
        // No more containers can be kept than are known: with 200 to keep and 150 known, 150
        // count.
        const std::uint64_t kept =
            std::min<std::uint64_t>(preparation_->settings().keep, c.containers_known.load());
        const ListCounts prep = scheduler_.counts()[JobList::preparation];
        // With 150 kept: after 100 read, some are left; at exactly 150 read, some are left while
        // the list has unfinished jobs; from 151 on the answer is no, whatever the list holds.
        // With none kept it is no from the start.
        return c.containers_scanned < kept ||
               (c.containers_scanned == kept && kept != 0 && prep.queued != prep.done);
    }
    void containers_first(bool first) override {
        // Ending the hold sets calm whatever the climate was before it; the earlier one is not
        // remembered here.
        scheduler_.set_climate(first ? Climate::loading_hold : Climate::calm);
    }

private:
    Scheduler& scheduler_;
    WaitRecords& waits_;
    const std::optional<StorePreparation>& preparation_;  // made after the workers start
};

}  // namespace

ShaderWork::ShaderWork(ShaderWorkParts parts) : parts_(std::move(parts)) {}

// Members go in reverse order of declaration: the handover first, then the sweep's thread, which
// is asked to stop and joined, and the scheduler after everything declared below it. Members that
// refer to the scheduler must therefore stay below it in the class.
ShaderWork::~ShaderWork() = default;

void ShaderWork::start() { start_workers(); }

void ShaderWork::start_workers() {
    const bool dynamic_input = parts_.dynamic_input;
    const std::uint32_t layouts = parts_.layouts;
    // Callbacks below capture this reference by reference and are kept after this function
    // returns. That holds because such a capture refers to the table itself, not to the local
    // name.
    PipelineTable& pipelines = parts_.pipelines;
    StageTable& stages = parts_.stages;
    // Which vertex layout numbers of a listed pipeline can be used in this run. With dynamic input
    // only 0 passes. Otherwise the numbers start at 1: with 12 layouts, 1 and 12 pass while 0 and
    // 13 do not.
    const auto known = [dynamic_input, layouts](std::uint32_t layout) {
        return dynamic_input ? layout == 0 : layout != 0 && layout <= layouts;
    };
    // The standard library may report 0 processors when it cannot tell, and the settings then
    // receive that 0.
    scheduler_.emplace(SchedulerSettings::from_environment(std::thread::hardware_concurrency()));
    queued_work_ = std::make_unique<SchedulerWork>(*scheduler_, wait_records_, preparation_);
    // A draw that waits for a worker's stage: the workers at normal priority.
    pipelines.set_wait_records(&wait_records_);
    // Only the render thread's waits raise the workers; another thread that waits for a stage or
    // library leaves their priority as it is.
    const auto raise = [this] {
        if (parts_.front.render_thread.is_current())
            scheduler_->raise_workers();
    };
    stages.set_waits(&wait_records_, raise);
    if (PipelineLibraries* libraries = pipelines.libraries())
        libraries->set_waiting(raise);
    // The list of earlier runs is read here, on the calling thread, before any worker runs.
    ahead_.emplace(stages, pipelines, pipes_of_earlier_runs(known), scheduler_->workers());
    // The scaled variants of the fragment stages, made while the workers idle outside fights.
    scaled_variants_.emplace(stages, ScaledVariantSettings::from_environment(), [this] {
        // Only the foreground list is asked: work waiting in the background or preparation lists
        // does not hold the variants back.
        return scheduler_->counts()[JobList::foreground].waiting == 0 && !parts_.activity.near();
    });
    stages.on_unscaled_fragment([this](const StageDesc& fragment, const DrawKey& key) {
        scaled_variants_->offer(fragment, key);
    });
    stages.on_prepared([&pipelines](const Stage& stage, bool second) {
        return pipelines.compile_and_release(stage, second);
    });
    // Stands after `ahead_` is built and the stage callbacks are set, because a worker may call
    // `ahead_->work()` as soon as it runs.
    scheduler_->start([this] { ahead_->work(); });
    pipelines.set_worker_queue(scheduler_queue(*scheduler_));
    // A job offered while the scheduler is closing is dropped, so the table cannot count on each
    // relink being run. The others go to the background list, which the loading-screen barrier
    // waits for.
    pipelines.set_relink_queue([this](std::move_only_function<void()> job) {
        if (!scheduler_->closing())
            scheduler_->push(JobList::background, std::move(job), JobKind::pipeline);
    });
    const HandoverSettings handover = HandoverSettings::from_environment();
    auto workers = std::make_unique<ShaderWorkers>(
        stages, *scheduler_, handover, &wait_records_,
        [&pipelines](const Stage& stage) { pipelines.compute_pipeline_ahead(stage); },
        [&pipelines](const Stage& vertex, const Stage* fragment, std::uint8_t sample_shading,
                     bool in_play) {
            pipelines.prepare_libraries(vertex, fragment, sample_shading, in_play);
        });
    workers->set_pair_notes(
        {.program_made = [&pipelines](const MadeProgram& made) { pipelines.program_made(made); },
         .fragment_only_made =
             [&pipelines](const Stage& fragment) { pipelines.fragment_only_made(fragment); },
         .stage_made = [&pipelines](const Stage& stage) { pipelines.stage_made(stage); }});
    // The log's address points into the object that `handover_` owns from here on, so it is good
    // for as long as that object lives. The waiting numbers are queued minus done, which takes in
    // jobs already running: 12 queued and 9 done give 3. Both lists come from one reading of the
    // counts.
    pipelines.set_hold_sources({.log = &workers->log(), .waiting = [this] {
                                    const SchedulerCounts counts = scheduler_->counts();
                                    const auto waiting = [&](JobList list) {
                                        return counts[list].queued - counts[list].done;
                                    };
                                    return std::pair(waiting(JobList::foreground),
                                                     waiting(JobList::background));
                                }});
    // Taken before the move. Moving the unique_ptr leaves the object where it is, so this pointer
    // and the log's address stay good; `handover_` owns the object and this pointer must not be
    // deleted.
    workers_ = workers.get();
    handover_ = std::move(workers);
    KeyPrediction prediction =
        parts_.blind_prediction ? KeyPrediction::blind : KeyPrediction::blend_in_key;
    const Device& device = parts_.device;
    if (device.caps().dynamic_state3) {
        // With dynamic state 3 the blend-in-key mode is not used: the choice is blind when asked
        // for, off with KS_VK_LOOKAHEAD=0, and otherwise look-ahead. Under blind the scan below is
        // still built unless KS_VK_LOOKAHEAD=0, and only the mode keeps its name.
        prediction = parts_.blind_prediction ? KeyPrediction::blind : KeyPrediction::off;
        if (env::integer("KS_VK_LOOKAHEAD").value_or(1) != 0) {
            if (!parts_.blind_prediction)
                prediction = KeyPrediction::look_ahead;
            const FormatSupport support = format_support(device, parts_.textures);
            const auto format_of = [support](const ViewedTexture& target) {
                const nvn_texture& texture = *target.texture;
                // The view's format wins when the view sets one; otherwise the texture's own
                // counts. A sample count of 0 is taken as 1, so that a texture described either
                // way gives the same target format.
                const std::uint32_t format = target.view.has(nvn_texture_view::sets_format)
                                                 ? target.view.format
                                                 : texture.description.format;
                return TargetFormat{
                    vulkan_format(format, support).format,
                    static_cast<std::uint32_t>(std::max(texture.description.samples, 1))};
            };
            // Without dynamic vertex input the draw's vertex layout is in its key, built as the
            // draw builds it.
            PipelinePrediction::InputOf input_of;
            // The limit is copied into the callback because it is called long after this function
            // has returned. With dynamic input the callback stays empty and the prediction gets no
            // layout table.
            if (!dynamic_input)
                input_of = [limit = device.limits().maxVertexInputAttributeOffset](
                               const LookaheadState& state) -> std::optional<VertexLayout> {
                    const std::span attributes(state.attributes.data(), state.attribute_count);
                    const VertexInputDescription input =
                        vertex_input_build(attributes, state.streams, state.vertex_buffer_bits,
                                           attribute_masks(attributes), limit);
                    // One attribute format that cannot be used leaves the whole state without a
                    // layout, rather than with a layout that lacks an attribute.
                    if (input.unsupported_format != 0)
                        return std::nullopt;
                    return input.layout();
                };
            prediction_.emplace(pipelines, format_of, std::move(input_of),
                                dynamic_input ? nullptr : &parts_.vertex_layouts);
            // Built after the prediction because it takes a reference to it. Until this exists,
            // `scan_batch` does nothing.
            lookahead_.emplace(parts_.front.command_lists, *prediction_, dynamic_input);
        }
    }
    core::console_write(workers_start_line(ahead_->counts().listed, scheduler_->workers(),
                                           handover.handover, prediction));
    // By now `workers_` is set, so a look that comes back through `set_look` is passed on instead
    // of being ignored.
    parts_.publish_look();
    start_sweep();
    if (handover.handover)
        start_container_index();
    else
        core::console_write(
            "nvn_vk_prep: the preparation of every container is off (KS_VK_HANDOVER=0)\n");
    // Has to follow the container index: the warm-up's thread reads `preparation_` without a lock,
    // so that must have its final value before the thread starts.
    start_warm_up();
}

// The pipelines that earlier runs listed, to be made ahead; none with KS_VK_PREWARM=0.
std::vector<PipeRecord> ShaderWork::pipes_of_earlier_runs(const LayoutKnown& known) const {
    // An unset variable is an empty optional, which does not equal 0, so the list is read unless
    // the variable is 0.
    if (env::integer("KS_VK_PREWARM") == 0) {
        core::console_write(
            "nvn_vk: KS_VK_PREWARM=0: the pipeline list of earlier runs is not read\n");
        return {};
    }
    const Path pipes = parts_.cache_folder.root / "pipes.bin";
    std::error_code error;
    // The error code keeps a file system error from throwing; such an error counts as a missing
    // file here. The missing file only brings the message, and `read_pipes` is called in either
    // case.
    if (!std::filesystem::exists(pipes, error))
        core::buffered_printf(
            "nvn_vk: no %s: a first run on this PC; stages and pipelines are made when the "
            "game hands its programs over\n",
            pipes);
    return read_pipes(pipes, known);
}

// KS_VK_WARM, where pipelines are made whole: the cached fragment stages compiled ahead, after
// the preparation of the store.
void ShaderWork::start_warm_up() {
    const VkPhysicalDeviceProperties& gpu = parts_.device.properties();
    const Path& root = parts_.cache_folder.root;
    // The name carries the GPU, the driver version and whether the scene is scaled, so a change in
    // one of them looks for another marker.
    const Path marker = root / warm_marker_name({.scaled = parts_.scaled,
                                                 .vendor = gpu.vendorID,
                                                 .device = gpu.deviceID,
                                                 .driver = gpu.driverVersion});
    warm_.emplace(parts_.device, parts_.compiler, parts_.pipelines,
                  WarmUpSettings::from_environment(root, marker),
                  [](const std::string& line) { core::console_write(line); });
    // `warm_` stays filled without a thread, so `warm()` still answers with it.
    if (!warm_->due())
        return;
    warm_thread_ = LimitedThread([this](std::stop_token stop) {
        platform::set_thread_priority(platform::current_thread_id(), platform::Priority::lowest);
        // The first callback ends the warm-up, on its own stop request or once the scheduler
        // closes. The second tells it to hold back while the preparation is under way.
        warm_->run([this, &stop] { return stop.stop_requested() || scheduler_->closing(); },
                   [this] {
                       if (!preparation_)
                           return false;
                       const PreparationState state = preparation_->counters().current();
                       // Finished and none both let the warm-up go on; the earlier states,
                       // indexing among them, hold it. The store's thread must therefore reach one
                       // of the two, or the warm-up keeps waiting until it is stopped.
                       return state != PreparationState::finished &&
                              state != PreparationState::none;
                   });
    });
}

// KS_VK_SWEEP_LOG: the diagnostic look for containers in memory, every two seconds.
void ShaderWork::start_sweep() {
    if (env::integer("KS_VK_SWEEP_LOG").value_or(0) == 0)
        return;
    // 256 shifted by 20 bits is 268,435,456 bytes, or 256 MiB, counted from `core::image_base`.
    constexpr std::uint64_t image_block = 256ull << 20;
    sweep_ = std::jthread([this](std::stop_token stop) {
        MemorySweep sweep({.image_start = core::image_base, .image_size = image_block},
                          [](const std::string& line) { core::console_write(line); });
        sweep.run(stop,
                  [this] { return SweepMoment{parts_.activity.frame(), parts_.activity.near()}; });
    });
}

// The store's index is built on a thread of its own; a program handed over after it is ready
// announces its container.
void ShaderWork::start_container_index() {
    const Path store = store_folder(env::text("KS_VK_CONTAINERS"));
    const Path& root = parts_.cache_folder.root;
    const Path late_list = root / "late_containers.txt";
    // Returning here leaves `preparation_` empty and the store's thread unstarted, so
    // `preparation()` gives null and the warm-up has nothing to wait for.
    if (env::integer("KS_VK_PREP").value_or(1) == 0) {
        // Nothing is indexed either: no container is announced.
        core::console_write(
            "nvn_vk_prep: the preparation of every container is off (KS_VK_PREP=0)\n");
        return;
    }
    {
        const VkPhysicalDeviceProperties& gpu = parts_.device.properties();
        const Path marker =
            root / preparation_marker_name(
                       parts_.scaled, parts_.pipelines.features().libraries == LibraryMode::stages,
                       gpu.vendorID, gpu.deviceID, gpu.driverVersion);
        // A store of another version of the game's data is emptied before it is read.
        const StoreCheck check =
            check_store_source(store,
                               store_fingerprint(env::path("KS_ROMFS").value_or("../romfs"),
                                                 orrin::render::main_archive_name),
                               marker);
        if (check.stale)
            core::console_write(check.line);
        // The environment gives the base; the scaled flag and the worker numbers are then
        // overwritten, so that the preparation goes by the same limits as the scheduler that runs
        // its jobs.
        StorePreparationSettings prep =
            StorePreparationSettings::from_environment(store, marker, late_list);
        prep.scaled = parts_.scaled;
        const SchedulerSettings& workers = scheduler_->settings();
        prep.workers = workers.preparation_workers;
        prep.workers_in_fight = workers.preparation_in_fight;
        PreparationHooks hooks{
            .moment =
                [this] {
                    const ActivityGate& activity = parts_.activity;
                    return PreparationMoment{
                        .frame = activity.frame(),
                        .in_fight = activity.in_fight(),
                        .fight_frames = static_cast<std::uint64_t>(activity.fight_frames())};
                },
            .stage_libraries =
                [this] {
                    const std::optional<LibraryCounts> counts = parts_.pipelines.library_counts();
                    return counts ? counts->stage_libraries : 0;
                },
            .save = [this] { parts_.save_cache(); },
            .kept_made =
                [this](const Stage& vertex, const Stage* fragment) {
                    // Stage libraries only: pair libraries ahead are for programs in play.
                    parts_.pipelines.prepare_libraries(vertex, fragment, 0, false);
                },
            .compute_made =
                [this](const Stage& compute) { parts_.pipelines.compute_pipeline_ahead(compute); },
            .queued =
                [this](const ScannedProgram& program) {
                    if (workers_)
                        workers_->note_queued(program, HandoverSource::preparation);
                }};
        // Must be filled before the thread below starts, since that thread reads it without a
        // lock.
        preparation_.emplace(parts_.stages, *scheduler_, std::move(prep), std::move(hooks));
        if (preparation_->marker_found())
            core::buffered_printf(
                "nvn_vk_prep: every container of the game's data was prepared for this GPU "
                "and driver by an earlier run (%s): only the %d container(s) kept in memory "
                "are made again, from their records (KS_VK_PREP=2 does everything again)\n",
                marker.filename().string().c_str(),
                static_cast<int>(preparation_->settings().keep));
    }
    // The two paths are copied into the thread because they are locals here and the thread
    // outlives this call.
    indexer_ = LimitedThread([this, store, late_list](std::stop_token stop) {
        const auto start = std::chrono::steady_clock::now();
        // A store that is missing or still being made shows the first phase while it is listed
        // again; with files it is indexed.
        if (preparation_ && store_missing_or_building(store)) {
            PreparationCounters& counters = preparation_->counters();
            // Set before the store is listed, so that the phase shows during the listing. If the
            // listing is still empty, the state stays here until the branch without an index sets
            // it to none.
            counters.state = static_cast<int>(PreparationState::first_phase);
            if (!list_store(store).empty())
                counters.state = static_cast<int>(PreparationState::indexing);
        }
        std::shared_ptr<ContainerIndex> index = ContainerIndex::build(
            store, [this](const StageDesc& desc) { return parts_.stages.stage_key(desc); },
            {.layout_marker = orrin::render::layout_archive_marker,
             .kept = preparation_ ? preparation_->settings().keep : 0,
             .scaled = parts_.scaled,
             .closing = [&stop] { return stop.stop_requested(); }});
        // Runs the preparation on this same thread until it ends or is stopped. The index is
        // captured by value, so the bare pointer stays good for the whole run; it is null when
        // there are only DAT files.
        const auto prepare = [this, &stop, index] {
            if (!preparation_)
                return;
            // The preparation gives way to the game's threads where the system lets it.
            platform::set_thread_priority(platform::current_thread_id(),
                                          platform::Priority::below_normal);
            preparation_->run([&stop] { return stop.stop_requested(); }, index.get());
        };
        if (!index && !list_store(store).empty()) {
            prepare();  // DAT files only: nothing to index, every entry to prepare
            return;
        }
        if (!index) {
            core::buffered_printf(
                "nvn_vk_prep: NO PREPARATION: no *.bnsh / *.dat file in %s and none could be "
                "made from the game's data. A container the game hands over inside a fight "
                "will be translated and compiled at its draws.\n",
                store.string().c_str());
            // This end state releases the warm-up, which would otherwise go on waiting for a
            // preparation that does not run.
            if (preparation_)
                preparation_->counters().state = static_cast<int>(PreparationState::none);
            return;
        }
        // The size is printed in units of 2 to the 20th bytes: 1,610,612,736 bytes show as 1536
        // MB.
        const ContainerIndexCounts counts = index->counts();
        core::buffered_printf(
            "nvn_vk_prep: index of the game's containers ready %.1f s after the start of the "
            "preparation (frame %lld): %d files, %lld MB, %lld (variation, file) entries, %lld "
            "of them a variation that another file holds too\n",
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            static_cast<long long>(parts_.activity.frame()), static_cast<int>(counts.files),
            static_cast<long long>(counts.bytes >> 20), static_cast<long long>(counts.entries),
            static_cast<long long>(counts.shared));
        // Comes before `prepare()`, which returns only when the preparation is over: programs
        // handed over in the meantime can already be looked up. The workers share ownership of the
        // index with this thread.
        if (workers_)
            workers_->set_container_index(index, late_list);
        prepare();
    });
}

void ShaderWork::set_look(const StageLook& look) {
    if (workers_)
        workers_->set_look(look);
}

void ShaderWork::set_climate(Climate climate) {
    if (workers_)
        workers_->set_climate(climate);
}

void ShaderWork::set_frame(std::int64_t frame) {
    // The workers count frames in 32 bits, so a larger number keeps its low half: 4,294,967,301
    // becomes 5.
    if (workers_)
        workers_->set_frame(static_cast<std::uint32_t>(frame));
}

void ShaderWork::stop_holding() {
    if (workers_)
        workers_->stop_holding();
}

// Nothing here guards `lookahead_state_`, so the batches must come one at a time and in the order
// of the replay.
void ShaderWork::scan_batch(std::span<const CommandHandle> handles) {
    if (lookahead_)
        lookahead_->scan_batch(handles, lookahead_state_);
}

void ShaderWork::stop(const std::function<void(bool ended, const char* what, int seconds)>& stop) {
    // Both threads are asked before either is waited for, so they wind down at the same time.
    // Within this body `stop` is the callback, not the method; each wait ends before its callback
    // is told of the result.
    indexer_.request_stop();
    warm_thread_.request_stop();
    stop(indexer_.stop_within(std::chrono::seconds(30)), "the preparation of the store", 30);
    stop(warm_thread_.stop_within(std::chrono::seconds(30)), "the warm-up", 30);
    // Closed last, because the preparation puts jobs into the scheduler until its thread ends. The
    // scheduler must exist, so `start` has to have run. The three limits add up to at most 30 + 30
    // + 60 = 120 seconds of waiting.
    stop(scheduler_->close(std::chrono::seconds(60)), "a shader worker", 60);
}

void ShaderWork::stop_sweep() {
    // Not joinable when the sweep was never started or has been joined already, so a second call
    // does nothing. Unlike the waits in `stop`, this join has no time limit.
    if (sweep_.joinable()) {
        sweep_.request_stop();
        sweep_.join();
    }
}

// Only after `stop`: the workers call into `ahead_` and the warm-up's thread runs inside `warm_`.
// From here on `ahead()` and `warm()` give null.
void ShaderWork::release_made() {
    warm_.reset();
    ahead_.reset();
}

// The namespace has to be spelled out, because inside the class the plain name finds this method
// and hides the free function. A null preparation is passed on as it is.
PreparationView ShaderWork::preparation_view() const { return vk::preparation_view(preparation()); }

std::optional<WorkerState> ShaderWork::worker_state(const LoadingBarrier* barrier,
                                                    std::uint64_t draw_holds) const {
    if (!scheduler_)
        return std::nullopt;
    // One reading serves all three lists, so their numbers belong to the same moment; the
    // preparation's view is read afterwards and can be slightly newer.
    const SchedulerCounts counts = scheduler_->counts();
    const ListCounts& fore = counts[JobList::foreground];
    const ListCounts& back = counts[JobList::background];
    const ListCounts& prep = counts[JobList::preparation];
    const PreparationView view = preparation_view();
    return WorkerState{.threads = static_cast<int>(scheduler_->workers()),
                       .foreground_queued = fore.queued,
                       .foreground_done = fore.done,
                       .background_queued = back.queued,
                       .background_done = back.done,
                       .preparation_queued = prep.queued,
                       .preparation_done = prep.done,
                       .preparation_running = counts.preparation_running,
                       .preparation_state = view.state,
                       .marked_start = preparation_ && preparation_->marker_found(),
                       .containers_read = view.containers_scanned,
                       .containers = view.containers_known,
                       .barrier_holds = barrier ? barrier->holds_so_far() : 0,
                       .barrier_time_outs = barrier ? barrier->time_outs_so_far() : 0,
                       .draw_holds = draw_holds};
}

std::string ShaderWork::wait_lines(
    const std::function<std::string(platform::ThreadId)>& label) const {
    const std::vector<WaitRecords::Wait> waits = wait_records_.list();
    if (waits.empty())
        return "  waits of ours (stage / library / pipeline being made by another thread, "
               "queues): none entered\n";
    std::string text;
    // Taken once, so that the seconds on all lines are measured to the same moment and the waits
    // can be compared with each other.
    const auto now = WaitRecords::Clock::now();
    for (const WaitRecords::Wait& wait : waits) {
        const std::string name = label(wait.thread);
        text += core::string_printf(
            "  wait of ours: thread %lu (%s) in %s, line %d of nvn_vk_m4 / nvn_vk_draw, for "
            "%.1f s\n",
            static_cast<unsigned long>(wait.thread), name.c_str(),
            wait.function ? wait.function : "?", static_cast<int>(wait.line),
            std::chrono::duration<double>(now - wait.start).count());
    }
    return text;
}

}  // namespace ks::gfx::vk
