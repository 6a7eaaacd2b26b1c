/*
 * Turns the files of a container store into jobs, one per program or DAT entry, and pushes them
 * onto the scheduler's preparation list for the workers. The constructor looks for the marker, and
 * run then orders the files, queues them one by one and holds back whenever too many jobs are
 * undone. Jobs of kept containers go through make_kept into the stage table, the others through
 * prepare_work. The atomic counters link the two sides: the queueing thread raises jobs_known, the
 * workers raise jobs_done, and wait_for_jobs compares them. Only a run that reaches its end sets
 * complete_, on which marker_due depends.
 */
#include "gfx/vulkan/stages/store_preparation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "base/env.h"
#include "core/printf.h"
#include "core/trace.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/dat_container.h"
#include "platform/process_memory.h"

namespace ks::gfx::vk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Part of the marker's file name, so raising it makes the markers of earlier values go unfound and
// the store is prepared again in full.
constexpr unsigned marker_version = 24;

// One variation or one DAT entry, with the file its descriptions point into. A kept container's
// are made into the stage table, the others into the cache files only.
struct Work {
    // Shared by all jobs cut from one file. The descriptions only point into these bytes, so they
    // must live until the last of those jobs is gone, long after queue_file has returned.
    std::shared_ptr<const Bytes> file;
    std::optional<StageDesc> vertex, fragment, compute;
    bool kept = false;
};

// The vertex stage reads attribute 2: the game also draws it with that attribute as integers.
constexpr std::uint32_t attribute_2 = 1u << 2;
// Only the first word is set, to 1 << 2 = 4; prepare_work takes these words both alone and
// together with a forced output mask.
constexpr DrawKey attribute_2_integer{.words = {attribute_2, 0, 0, 0}};

// A compute stage is made into the stage table whatever the container, and its pipeline ahead
// where it binds no storage image and at most 32 textures (the others are left to their
// dispatches).
void make_compute(StageTable& stages, const StageDesc& desc, const PreparationHooks& hooks) {
    // The reference comes back even when the stage could not be made, so made() has to be asked
    // before the hook gets it.
    const Stage& stage = stages.ensure(desc, stages.stage_key(desc), {});
    if (stage.made() && hooks.compute_made && stage.storage_image_units == 0 &&
        stage.texture_count <= 32)
        hooks.compute_made(stage);
}

// A kept container's program, made into the stage table as the workers make one the game hands
// over, with the variants earlier runs made of its stages; `made` is told the pair its draws will
// use, for their libraries.
void make_kept(StageTable& stages, const Work& work, const PreparationHooks& hooks) {
    const PreparationHooks::KeptMade& made = hooks.kept_made;
    // Every stage here takes its stage key from its own description; only the draw key differs
    // between the calls.
    const auto ensure = [&](const StageDesc& desc, const DrawKey& key) -> const Stage& {
        return stages.ensure(desc, stages.stage_key(desc), key);
    };
    if (work.compute)
        make_compute(stages, *work.compute, hooks);
    // Made before the test for a vertex stage, so an entry that holds a fragment stage alone still
    // gets it made.
    const Stage* fragment = work.fragment ? &ensure(*work.fragment, {}) : nullptr;
    if (!work.vertex)
        return;
    const Stage* vertex = &ensure(*work.vertex, {});
    // A pair with a stage that failed is dropped whole: no recorded variants are made and the hook
    // is not told.
    if (!vertex->made() || (fragment && !fragment->made()))
        return;
    stages.make_recorded(*work.vertex, vertex->stage_key);
    if (fragment)
        stages.make_recorded(*work.fragment, fragment->stage_key);
    // The bits the fragment stage reads and the vertex stage doesn't write. With inputs 0b0111 and
    // outputs 0b0011, forced is 0b0100 and a second vertex variant is made with that key word.
    if (const std::uint32_t forced = fragment ? fragment->inputs & ~vertex->outputs : 0) {
        // The pointer moves to the new variant, because the hook below must be given the vertex
        // stage that matches this fragment stage, not the one with the empty key.
        vertex = &ensure(*work.vertex, {.key_word = forced});
        if (!vertex->made())
            return;
    }
    if (made)
        made(*vertex, fragment);
}

// Into the cache only, as the workers make a program the game hands over: each stage with the
// all-zero key, the vertex variant that writes what the fragment stage reads beyond the vertex
// stage's outputs, and the variants of a vertex stage that reads attribute 2 as integers.
void prepare_work(StageTable& stages, const Work& work, const PreparationHooks& hooks) {
    // Alone, a vertex stage is drawn without a fragment stage: its second library too.
    const bool second = !work.fragment;
    // The second library is asked for vertex stages only, and only when the work has no fragment
    // stage; a DAT vertex entry is always such a case.
    const auto make = [&](const StageDesc& desc, const DrawKey& key) {
        return stages.prepare(desc, key, second && desc.stage == nvn_shader_stage::vertex);
    };
    if (work.compute)
        make_compute(stages, *work.compute, hooks);
    // Both start out as default values, so a stage that is absent from the work leaves its result
    // unused or not made.
    PreparedStage vertex, fragment;
    if (work.vertex)
        vertex = make(*work.vertex, {});
    if (work.fragment)
        fragment = make(*work.fragment, {});
    if (!work.vertex || !vertex.made)
        return;
    // The fragment stage's inputs count only if it was made; otherwise the mask is 0 and no forced
    // variant follows. The vertex stage goes on to its integer variants either way.
    const std::uint32_t forced =
        work.fragment && fragment.made ? fragment.inputs & ~vertex.outputs : 0;
    if (forced != 0)
        (void)make(*work.vertex, {.key_word = forced});
    if (!(vertex.mask_a & attribute_2))
        return;
    (void)make(*work.vertex, attribute_2_integer);
    // The two conditions are independent, so a vertex stage ends with one, two or four variants:
    // the plain one, the forced one, the integer one and the one that is both.
    if (forced != 0)
        (void)make(*work.vertex, {attribute_2_integer.words, forced});
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

const char* fight_text(bool in_fight) { return in_fight ? "IN A FIGHT" : "no fight"; }

}  // namespace

// All that must force a new preparation when it changes goes into the name. Scaled, with
// libraries, vendor 0x1a, device 0x2b and driver 0x3c give
// "prepared_v24_int2_s4_lib_001a_002b_0000003c.txt".
std::string preparation_marker_name(bool scaled, bool stage_libraries, std::uint32_t vendor,
                                    std::uint32_t device, std::uint32_t driver) {
    return fmt::format("prepared_v{}_int2_s{}_{}_{:04x}_{:04x}_{:08x}.txt", marker_version,
                       scaled ? 4 : 0, stage_libraries ? "lib" : "nolib", vendor, device, driver);
}

// Fills in the paths and what the environment tells. The scaled flag, the worker counts and the
// waiting times keep their defaults here, so a caller that needs others sets them on the result.
StorePreparationSettings StorePreparationSettings::from_environment(Path store, Path marker,
                                                                    std::optional<Path> late_list) {
    StorePreparationSettings settings{
        .store = std::move(store), .marker = std::move(marker), .late_list = std::move(late_list)};
    // An unset variable counts as 1, so the marker is honoured unless the value is exactly 2.
    settings.ignore_marker = env::integer("KS_VK_PREP").value_or(1) == 2;
    // Clamped while still signed: -5 becomes 0, where a direct cast to size_t would have given a
    // huge count.
    settings.keep = static_cast<std::size_t>(
        std::clamp<std::int64_t>(env::integer("KS_VK_PREP_KEEP").value_or(0), 0,
                                 static_cast<std::int64_t>(most_store_files)));
    // Zero and negative limits are ignored, as if the variable were not set.
    if (const auto limit = env::integer("KS_VK_PREP_LIMIT"); limit && *limit > 0)
        settings.limit = static_cast<std::size_t>(*limit);
    // Zero means no hold at all, which leaves both signs free to choose between the two kinds of
    // hold.
    if (const auto end_at = env::integer("KS_VK_PREP_END_AT"); end_at && *end_at != 0)
        settings.end_at = *end_at;
    settings.save_at_once = env::text("KS_VK_PCSAVE") == "prep";
    return settings;
}

StorePreparation::StorePreparation(StageTable& stages, Scheduler& scheduler,
                                   StorePreparationSettings settings, PreparationHooks hooks)
    : stages_(stages),
      scheduler_(scheduler),
      settings_(std::move(settings)),
      hooks_(std::move(hooks)) {
    std::error_code ignored;
    // The error_code overload doesn't throw; a marker that can't be looked up counts as not found,
    // and the whole store is prepared.
    marker_found_ = !settings_.ignore_marker && std::filesystem::exists(settings_.marker, ignored);
}

void StorePreparation::run(const std::function<bool()>& closing, const ContainerIndex* index) {
    // Clears thread_ on every way out of run, the early returns included, so that thread() doesn't
    // go on naming a thread that has left.
    struct Running {
        std::atomic<platform::ThreadId>& thread;
        ~Running() { thread.store(0, std::memory_order_relaxed); }
    } running{thread_};
    thread_.store(platform::current_thread_id(), std::memory_order_relaxed);
    start_ = Clock::now();
    // The base for both fight_frames_while_running and hold_end, which count from here and not
    // from the start of the game.
    fight_frames_at_start_ = moment().fight_frames;
    std::vector<StoreFile> files = list_store(settings_.store);
    listed_ = files.size();
    // An empty store ends here with complete_ still false, so no marker becomes due for it.
    if (files.empty()) {
        counters_.state = static_cast<int>(PreparationState::none);
        return;
    }
    // Matched by name; a file the index doesn't know keeps the value it was listed with. This must
    // come before preparation_order, which takes the files with their flags.
    if (index)
        for (StoreFile& file : files)
            for (const StoreFile& indexed : index->files())
                if (indexed.name == file.name)
                    file.layout_archive = indexed.layout_archive;
    if (settings_.late_list) {
        const std::set<std::string> late = read_late_list(*settings_.late_list);
        for (StoreFile& file : files)
            file.late = late.contains(file.name);
    }
    // Bounded by the number of files. With the marker found and keep at 0, count below becomes 0:
    // the loop is skipped and the run finishes at once.
    const std::size_t keep = std::min(settings_.keep, files.size());
    const PreparationOrder order = preparation_order(files, keep);
    // An earlier run prepared the rest for this GPU and driver.
    std::size_t count = marker_found_ && keep < files.size() ? keep : order.order.size();
    // A limit equal to the count also marks the run as limited. With 100 files, a limit of 100
    // prepares them all but leaves no marker due, while 101 has no effect.
    if (settings_.limit && *settings_.limit <= count) {
        count = *settings_.limit;
        limited_ = true;
        core::buffered_printf(
            "nvn_vk_prep: TEST: only the first %d containers are prepared (KS_VK_PREP_LIMIT): no "
            "marker will be written\n",
            static_cast<int>(count));
    }
    // Set before the state changes, so a reader that sees "preparing" also finds the total for its
    // bar.
    counters_.containers_known = count;
    counters_.state = static_cast<int>(PreparationState::preparing);
    report("start");
    core::buffered_printf(
        "nvn_vk_prep: order: %d file(s) whose pool an earlier run saw laid inside a fight, "
        "then %d layout-archive containers (smallest first), then %d others (largest "
        "first)\n",
        static_cast<int>(order.late), static_cast<int>(order.layout_archives),
        static_cast<int>(order.others));
    bool queued_all = true;
    for (std::size_t i = 0; i < count && queued_all; ++i) {
        // Asked before each file, so a closing game waits for at most the file being read now.
        if (closing() || scheduler_.closing()) {
            queued_all = false;
            break;
        }
        // The order holds indices into files, and its first `keep` places are the kept containers.
        queue_file(files[order.order[i]], i < keep, closing);
        ++counters_.containers_scanned;
        // The kept containers are waited for down to the last job before any other file is queued,
        // so their stages are in memory first. With keep at 0 this branch is never taken.
        if (i + 1 == keep) {
            queued_all = wait_for_jobs(0, closing);
            if (queued_all)
                report("the containers made into memory (the largest first) are done");
        } else {
            // Bounds the backlog, and with it the file bytes that waiting jobs hold in memory. The
            // limit is tested between files, so one file with many programs can go above it for a
            // while.
            queued_all = wait_for_jobs(settings_.most_waiting, closing);
        }
    }
    // The loop leaves up to most_waiting jobs undone; the run is done only when these are finished
    // too.
    const bool done = queued_all && wait_for_jobs(0, closing);
    // True when the hold was broken off by closing, not when it was kept to its end.
    const bool held = done && settings_.end_at && !hold_end(closing);
    // From here the report lines show the time up to this point instead of a running one.
    end_ = Clock::now();
    report_cache_only();
    if (!done || held) {
        report("STOPPED before its end (the game is closing)");
        return;
    }
    // Set before the save hook is called, so that marker_due() already answers true for a save
    // made at this point.
    complete_ = true;
    counters_.state = static_cast<int>(PreparationState::finished);
    if (marker_found_) {
        report("FINISHED (the containers kept in memory; the rest was prepared by an earlier run)");
        return;
    }
    report("FINISHED: every stage of every container of the game's data is made");
    const bool save = settings_.save_at_once && hooks_.save;
    if (save)
        hooks_.save();
    core::buffered_printf(
        "nvn_vk_prep: %d containers not understood; frames of a fight that passed while the "
        "preparation ran: %lld; %s\n",
        static_cast<int>(counters_.not_understood.load()),
        static_cast<long long>(fight_frames_while_running()),
        save ? "pipeline cache written by this thread at once (KS_VK_PCSAVE=prep)"
             : "the pipeline cache and the marker are written inside the next held loading "
               "screen or at exit (not by this thread during play)");
}

// A test's hold of the end: until a frame, or until some fight frames have passed.
bool StorePreparation::hold_end(const std::function<bool()>& closing) {
    // Read without a test, so this is called only when end_at is set. With 500 it waits for frame
    // 500; with -300, until 300 fight frames have passed since run began.
    const std::int64_t end_at = *settings_.end_at;
    const auto reached = [&] {
        const PreparationMoment now = moment();
        return end_at > 0 ? now.frame >= end_at
                          : static_cast<std::int64_t>(now.fight_frames - fight_frames_at_start_) >=
                                -end_at;
    };
    const auto step = end_at > 0 ? 5ms : 1ms;
    while (!reached()) {
        if (closing() || scheduler_.closing())
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

PreparationMoment StorePreparation::moment() const {
    // Without the hook the moment is all zeros, so a positive end_at is never reached and the hold
    // lasts until the game closes.
    return hooks_.moment ? hooks_.moment() : PreparationMoment{};
}

std::string StorePreparation::report_line(const char* phase) const {
    const PreparationMoment now = moment();
    const platform::ProcessMemory memory = platform::process_memory();
    const StageCounts stages = stages_.counts();
    // The done and queued figures in the line are the scheduler's own counts for the list, not the
    // counters of this class.
    const ListCounts jobs = scheduler_.counts()[JobList::preparation];
    return core::string_printf(
        "nvn_vk_prep: %s: %d of %d containers read, %lld variations, %lld of %lld done by the "
        "workers, %.1f s after its start (frame %lld, %s); stage variants in memory %lld, stage "
        "libraries %lld; process memory: %llu MB private, %llu MB working set\n",
        phase, static_cast<int>(counters_.containers_scanned.load()), static_cast<int>(listed_),
        static_cast<long long>(counters_.variations.load()), static_cast<long long>(jobs.done),
        static_cast<long long>(jobs.queued), seconds_between(start_, end_.value_or(Clock::now())),
        static_cast<long long>(now.frame), fight_text(now.in_fight),
        static_cast<long long>(stages.made),
        static_cast<long long>(hooks_.stage_libraries ? hooks_.stage_libraries() : 0),
        static_cast<unsigned long long>(memory.private_bytes >> 20),
        static_cast<unsigned long long>(memory.working_set >> 20));
}

void StorePreparation::report(const char* phase) const {
    core::buffered_printf("%s", report_line(phase).c_str());
}

std::uint64_t StorePreparation::fight_frames_while_running() const {
    return moment().fight_frames - fight_frames_at_start_;
}

void StorePreparation::report_cache_only() const {
    const StageCounts stages = stages_.counts();
    core::buffered_printf(
        "nvn_vk_prep: into the cache only: %lld stage variants (%lld read from a record of an "
        "earlier run, the others translated now), %lld stage libraries compiled and released, "
        "%lld met again in a later variation, %lld left to the game's own path (already handed "
        "over); worker time: %.0f s stages, %.0f s libraries; at most %d workers at a time (%d in "
        "a fight)\n",
        static_cast<long long>(stages.prepared),
        static_cast<long long>(stages.prepared_from_records),
        static_cast<long long>(stages.prepared_libraries),
        static_cast<long long>(stages.prepared_met_again),
        static_cast<long long>(stages.prepared_left_to_game),
        std::chrono::duration<double>(stages.prepare_time).count(),
        std::chrono::duration<double>(stages.prepared_library_time).count(),
        static_cast<int>(settings_.workers), static_cast<int>(settings_.workers_in_fight));
}

void StorePreparation::queue_file(const StoreFile& listed, bool kept,
                                  const std::function<bool()>& closing) {
    // A file that can't be read counts as not understood and the run goes on with the next one.
    Result<Bytes> read = read_file(settings_.store / listed.name);
    if (!read) {
        ++counters_.not_understood;
        return;
    }
    const auto file = std::make_shared<const Bytes>(*std::move(read));
    const auto queue = [&](Work work) {
        // Counted before the push, since a worker may take the job at once. The waits subtract
        // done from known as unsigned numbers, which would wrap if done were ahead.
        ++counters_.jobs_known;
        // The job holds `this`, and jobs can still be waiting when run returns early, so this
        // object must outlive them.
        scheduler_.push(JobList::preparation, [this, work = std::move(work)] {
            if (work.kept)
                make_kept(stages_, work, hooks_);
            else
                prepare_work(stages_, work, hooks_);
            // Raised as the job's last step, so once known and done are equal all the making is
            // over.
            ++counters_.jobs_done;
        });
    };
    std::uint64_t variations = 0;
    bool understood = false;
    if (listed.kind == StoreKind::bnsh) {
        // The size is tested first, so that a file shorter than a header is never looked at as
        // one.
        if (file->size() >= container_header_size && looks_like_container(*file))
            if (const auto scan =
                    scan_container(*file, 0, settings_.scaled, [&](const ScannedProgram& program) {
                        // The scan itself isn't broken off; once the game closes, the remaining
                        // programs are passed over without a job.
                        if (closing())
                            return;
                        if (hooks_.queued)
                            hooks_.queued(program);
                        queue({file, program.vertex, program.fragment, program.compute, kept});
                    })) {
                understood = true;
                variations = scan->variations;
            }
    } else if (const auto entries = scan_dat(*file, settings_.scaled, [&](const StageDesc& desc) {
                   if (closing())
                       return;
                   // A vertex entry takes the vertex slot; every other graphics stage the second
                   // one, under its own stage number.
                   Work work{file, {}, {}, {}, kept};
                   (desc.is_compute()                        ? work.compute
                    : desc.stage == nvn_shader_stage::vertex ? work.vertex
                                                             : work.fragment) = desc;
                   queue(std::move(work));
               })) {
        understood = true;
        variations = *entries;
    }
    // Adds 1 for a file that was not understood and 0 otherwise. A file that scans well but holds
    // no variations still counts as understood.
    counters_.not_understood += !understood;
    counters_.variations += variations;
}

// Until at most `waiting` preparation jobs are left undone, with a "progress" line now and then;
// false when the host closes first.
bool StorePreparation::wait_for_jobs(std::size_t waiting, const std::function<bool()>& closing) {
    Clock::time_point reported = Clock::now();
    // Tested before the first sleep, so a backlog already small enough returns true at once, even
    // while the game is closing.
    while (counters_.jobs_known - counters_.jobs_done > waiting) {
        if (closing() || scheduler_.closing())
            return false;
        (void)scheduler_.wait_until(
            [this, waiting](const SchedulerCounts&) {
                // The wait also ends after wait_step, 200 ms by default, whether or not this
                // holds, so that closing is asked again and the progress line gets its turn.
                return counters_.jobs_known - counters_.jobs_done <= waiting;
            },
            Clock::now() + settings_.wait_step);
        // The time runs from the start of this call, so waits shorter than progress_every print
        // nothing.
        if (Clock::now() - reported >= settings_.progress_every) {
            reported = Clock::now();
            report("progress");
        }
    }
    return true;
}

}  // namespace ks::gfx::vk
