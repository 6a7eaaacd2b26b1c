/*
 * Turns programs and containers into jobs that make shader stages on the scheduler's workers ahead
 * of their draws. Game threads enter through program_set() and pool_created(); what a job needs is
 * copied, and run() makes the stages through the stage table and reports finished pairs to the
 * callbacks. A container recognised by a program's key or a pool's first code is queued whole by
 * queue_container(), one found in memory by parse_found(). One lock guards the look, the index and
 * the counts, and it is let go before stages are made or a game thread is held; the frame and the
 * climate flags are read without it.
 */
#include "gfx/vulkan/stages/shader_workers.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/env.h"
#include "core/guest.h"
#include "core/trace.h"
#include "gfx/common/set_shaders_timing.h"
#include "gfx/vulkan/prepare/container.h"
#include "platform/virtual_memory.h"

namespace ks::gfx::vk {

using enum nvn_shader_stage;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t image_block = 256ull << 20;  // the game image's, never searched

// A stage's description with its own copy of the code and the constant data, each padded to a
// multiple of 8 bytes: the game may reuse its memory as soon as it has set the shaders.
struct ShaderWorkers::Copied {
    std::vector<std::uint64_t> words;
    // Views the words above, so it may not outlive them, and a plain copy of this struct would
    // still view the first one's words. That is why jobs build it in place and share it by
    // pointer.
    StageDesc desc;

    explicit Copied(const StageDesc& from) : desc(from) {
        // Rounded up to whole words: 13 bytes of code and 8 of constants take 2 + 1 words, and the
        // constants start at byte 16. resize() fills the words with zeros, so the padding is zero
        // too.
        const std::size_t code_words = (from.code.size() + 7) / 8;
        const std::size_t constant_words = (from.constants.size() + 7) / 8;
        words.resize(code_words + constant_words);
        auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
        std::memcpy(bytes, from.code.data(), from.code.size());
        desc.code = ByteView(std::span(bytes, from.code.size()));
        if (!from.constants.empty()) {
            std::uint8_t* constants = bytes + code_words * 8;
            std::memcpy(constants, from.constants.data(), from.constants.size());
            desc.constants = ByteView(std::span(constants, from.constants.size()));
        }
    }
};

struct ShaderWorkers::ProgramJob {
    std::optional<Copied> vertex, fragment, compute;
    std::uint32_t sample_shading = 0;
    std::uint16_t container = 0;  // 1 + its index in the store; 0 for none
    bool in_play = false;         // see MadeProgram
    bool scaled = false;          // the fragment stage reads scaled coordinates
};

std::string workers_start_line(std::size_t listed, unsigned workers, bool handover,
                               KeyPrediction prediction) {
    const char* predicted = "none (blend state is part of the key on this GPU)";
    switch (prediction) {
    case KeyPrediction::blind: predicted = "blind (KS_VK_PREDICT=1)"; break;
    case KeyPrediction::look_ahead: predicted = "look-ahead of every batch"; break;
    case KeyPrediction::off: predicted = "none (KS_VK_LOOKAHEAD=0)"; break;
    // Keeps the text set at the start.
    case KeyPrediction::blend_in_key: break;
    }
    return fmt::format(
        "nvn_vk: {} pipelines listed in ../cache/vk/pipes.bin; {} worker threads; programs are "
        "handed to them when the game sets their shaders: {}; key prediction: {}\n",
        listed, workers, handover ? "yes" : "no (KS_VK_HANDOVER=0)", predicted);
}

HandoverSettings HandoverSettings::from_environment() {
    // The first two are on unless their variable is 0; the hold log and the stage copy are off
    // unless theirs is set to something other than 0.
    return {.handover = env::integer("KS_VK_HANDOVER").value_or(1) != 0,
            .fragment_only = env::integer("KS_VK_FRAGONLY").value_or(1) != 0,
            .hold_log = env::integer("KS_VK_HOLDLOG").value_or(0) != 0,
            .stage_copy = env::integer("KS_VK_STAGECOPY").value_or(0) != 0,
            .pool_search = PoolSearchSettings::from_environment(core::image_base, image_block)};
}

ShaderWorkers::ShaderWorkers(StageTable& stages, Scheduler& scheduler, HandoverSettings settings,
                             WaitRecords* waits, ComputeMade compute_made, PairMade pair_made)
    : stages_(stages),
      scheduler_(scheduler),
      settings_(settings),
      waits_(waits),
      compute_made_(std::move(compute_made)),
      pair_made_(std::move(pair_made)),
      pool_search_(settings.pool_search,
                   [](const std::string& line) { core::buffered_printf("%s", line.c_str()); }) {}

// Only releases a game thread that is being held. Jobs capture this object, so the scheduler must
// be done with them before it goes.
ShaderWorkers::~ShaderWorkers() { stop_holding(); }

void ShaderWorkers::set_climate(Climate climate) {
    // Two separate flags, because a fight that is merely near already ends the holding of the
    // game, while the log lines and the late list ask whether one is going on. Relaxed order is
    // enough: no other data is published through them.
    fight_near_.store(fight_near(climate), std::memory_order_relaxed);
    in_fight_.store(climate == Climate::in_fight, std::memory_order_relaxed);
    scheduler_.set_climate(climate);
}

void ShaderWorkers::set_look(const StageLook& look) {
    std::lock_guard hold(lock_);
    // Applies to programs set from now on; jobs already queued keep the description they were
    // copied with.
    look_ = look;
}

void ShaderWorkers::stop_holding() {
    // Stored before the waiters are woken, so that the condition in hold_game() finds it set when
    // it is tested again.
    stop_holding_.store(true, std::memory_order_relaxed);
    scheduler_.wake_waiters();
}

HandoverCounts ShaderWorkers::counts() const {
    HandoverCounts counts;
    {
        std::lock_guard hold(lock_);
        counts = counts_;
        counts.stage_copies = copies_.counts();
    }
    // Read after lock_ is released, so these counts may be of a slightly later moment than those
    // above.
    counts.pool_search = pool_search_.counts();
    counts.pool_search_on = settings_.handover && settings_.pool_search.on;
    return counts;
}

std::chrono::milliseconds ShaderWorkers::hold_time() const {
    // Cut to whole milliseconds, after the holds were added up at the clock's own precision: three
    // holds of 0.6 ms give 1, not 0.
    return std::chrono::duration_cast<std::chrono::milliseconds>(counts().hold_time);
}

void ShaderWorkers::stages_given(const nvn_program& program, ProgramStageArray& stages) {
    if (!settings_.handover || !settings_.stage_copy ||
        stages[std::to_underlying(geometry)].present() ||
        stages[std::to_underlying(tess_control)].present() ||
        stages[std::to_underlying(tess_evaluation)].present())
        return;  // made at their draws, from the game's memory
    // copies_ is also read by counts(), so both go through this lock.
    std::lock_guard hold(lock_);
    for (const nvn_shader_stage stage : {vertex, fragment, compute})
        copies_.copy(program.stage(stage), stages[std::to_underlying(stage)], stage != compute);
}

// Describes the program's stages, copies them into a job and may then hold the calling thread
// until the workers catch up. A lone fragment stage takes a shorter road, without a container
// lookup or a hold, and a program with a geometry or tessellation stage is only counted.
void ShaderWorkers::program_set(nvn_program& program) {
    if (!settings_.handover)
        return;
    if (program.stage(geometry).present() || program.stage(tess_control).present() ||
        program.stage(tess_evaluation).present()) {
        std::lock_guard hold(lock_);
        ++counts_.made_at_draw;
        return;
    }
    const auto start = Clock::now();
    StageLook look;
    {
        std::lock_guard hold(lock_);
        look = look_;
    }
    // Only the fragment stage is described with the look; the other two get an empty one, so a
    // change of look does not alter them.
    const std::optional<StageDesc> vertex_desc = stage_desc_fill(program, vertex, {});
    const std::optional<StageDesc> fragment_desc = stage_desc_fill(program, fragment, look);
    const std::optional<StageDesc> compute_desc = stage_desc_fill(program, compute, {});
    const std::uint32_t frame = frame_.load(std::memory_order_relaxed);
    const auto note = [&](const std::optional<StageDesc>& desc) {
        if (desc && settings_.hold_log)
            log_.put(stages_.stage_key(*desc), HandoverSource::program_set, frame);
    };

    if (!vertex_desc && !compute_desc) {
        if (!fragment_desc || !settings_.fragment_only)
            return;
        note(fragment_desc);
        // The two flags are front and fragment_only: the job goes in through push_front(), and
        // run_stage() reports the stage to fragment_only_made instead of stage_made.
        push_stage(*fragment_desc, {}, true, true);
        std::lock_guard hold(lock_);
        ++counts_.fragment_only;
        return;
    }

    // Only a program with a vertex or compute stage names its container: a fragment stage alone
    // is shared by too many.
    announce(vertex_desc, fragment_desc, compute_desc, look.scaled);
    auto job = std::make_shared<ProgramJob>();
    if (vertex_desc)
        job->vertex.emplace(*vertex_desc);
    if (fragment_desc)
        job->fragment.emplace(*fragment_desc);
    if (compute_desc)
        job->compute.emplace(*compute_desc);
    job->sample_shading = program.sample_shading.load(std::memory_order_relaxed);
    // The job's container stays 0, so run() does not announce the program a second time, yet it
    // still shares the fragment stage out to another worker.
    job->in_play = true;
    note(vertex_desc);
    note(fragment_desc);
    const auto copied = Clock::now();
    scheduler_.push(JobList::foreground, [this, job] { run(*job); });
    const auto pushed = Clock::now();
    // Comes after the push, so the program's own job is part of the backlog that decides whether
    // the game is held.
    hold_game();
    const auto held = Clock::now();
    {
        std::lock_guard hold(lock_);
        ++counts_.programs;
    }
    // As measured here, lock is the time the push took and lock_held the time of the hold;
    // hash_and_copy also takes in the container lookup.
    set_shaders_timing.hash_and_copy += copied - start;
    set_shaders_timing.lock += pushed - copied;
    set_shaders_timing.lock_held += held - pushed;
}

void ShaderWorkers::set_container_index(std::shared_ptr<ContainerIndex> index,
                                        std::optional<Path> late_list) {
    std::lock_guard hold(lock_);
    // A null index turns the lookups off: announce() then returns at once and pool_created() goes
    // straight to the search. Jobs already queued hold the index they were given.
    index_ = std::move(index);
    late_list_ = std::move(late_list);
    counts_.indexed = index_ != nullptr;
}

void ShaderWorkers::announce(const std::optional<StageDesc>& vertex,
                             const std::optional<StageDesc>& fragment,
                             const std::optional<StageDesc>& compute, bool scaled) {
    // The pointer is copied under the lock and used outside it: the index stays alive if it is
    // replaced meanwhile, and the keys are worked out without blocking other threads.
    std::shared_ptr<ContainerIndex> index;
    {
        std::lock_guard hold(lock_);
        index = index_;
    }
    if (!index)
        return;
    const ContainerIndex::Found found =
        index->find(program_key([this](const StageDesc& desc) { return stages_.stage_key(desc); },
                                vertex, fragment, compute));
    // A program held by several containers does not tell which of them is in use, so it is counted
    // and no container is queued for it.
    if (found.held == ContainerIndex::Held::several) {
        std::lock_guard hold(lock_);
        ++counts_.held_by_several;
        return;
    }
    if (found.held == ContainerIndex::Held::one && index->announce(found.container))
        queue_container(found.container, scaled, in_fight_.load(std::memory_order_relaxed), false);
}

// Every variation of the container, as background jobs; read and parsed on a worker.
void ShaderWorkers::pool_created(BufferRange memory) {
    // The code that is hashed begins 48 bytes (0x30) into the pool, the same place
    // print_unmatched() prints from.
    constexpr std::uint64_t data_header = 48;
    constexpr std::size_t most_unmatched_printed = 12;
    if (!settings_.handover || !settings_.pool_search.on || memory.empty())
        return;
    pool_search_.log_call(memory.address);
    std::shared_ptr<ContainerIndex> index;
    bool scaled = false;
    {
        std::lock_guard hold(lock_);
        index = index_;
        scaled = look_.scaled;
    }
    // The fallback where the index has no answer: the search looks around the pool's address, and
    // a container it returns goes to parse_found().
    const auto search_around = [&] {
        if (const auto found =
                pool_search_.pool_created(memory.address, frame_.load(std::memory_order_relaxed),
                                          fight_near_.load(std::memory_order_relaxed)))
            parse_found(*found, scaled);
    };
    // A pool too short for the header and the first code cannot be looked up, and reading on would
    // pass its end. It counts neither as found nor as not found.
    if (!index || memory.size < data_header + first_code_bytes) {
        search_around();
        return;
    }
    const ByteView bytes = memory.bytes();
    const std::vector<std::size_t> found =
        index->with_first_code(first_code_hash(bytes.subspan(data_header, first_code_bytes)));
    const bool near = fight_near_.load(std::memory_order_relaxed);
    const bool fight = in_fight_.load(std::memory_order_relaxed);
    std::uint64_t unmatched = 0;
    {
        std::lock_guard hold(lock_);
        ++(found.empty() ? counts_.pools_not_found : counts_.pools_found);
        // A pool the index knows needs no search; it is counted here only when a fight is near.
        counts_.searches_spared_in_fight += !found.empty() && near;
        // Taken under the same lock as the increment, so each unmatched pool has its own number
        // and only the first 12 are printed, even with several threads creating pools.
        unmatched = counts_.pools_not_found;
    }
    // Several containers may begin with the same code. Here each match is queued if the index
    // agrees, whereas a program held by several containers queues none.
    for (const std::size_t container : found)
        if (index->announce(container))
            queue_container(container, scaled, fight, true);
    if (!found.empty())
        return;
    if (unmatched <= most_unmatched_printed)
        print_unmatched(memory, fight);
    search_around();
}

// The pool's place among the host's mappings and its first words, at +0 and after its data header.
void ShaderWorkers::print_unmatched(BufferRange memory, bool fight) const {
    // Needs at least 56 bytes of memory, since the last word printed is read from offsets 52 to
    // 55. The caller's size check comes first for that reason.
    const ByteView bytes = memory.bytes();
    // Prints the bytes in memory order, not as a little-endian number: 01 02 03 04 gives 01020304.
    const auto word = [&](std::size_t at) {
        return fmt::format("{:02x}{:02x}{:02x}{:02x}", bytes[at], bytes[at + 1], bytes[at + 2],
                           bytes[at + 3]);
    };
    // If no mapping is found, the pool's own address and size are printed in its place.
    const std::optional<platform::Region> region = platform::region_of(memory.address);
    const std::uint64_t base = region ? region->start : memory.address;
    const std::uint64_t size = region ? region->end - region->start : memory.size;
    core::buffered_printf(
        "nvn_vk_prep: pool at %llx NOT in the index (frame %lld, %s): region of %llu KB from "
        "%llx; first words %s %s, at +0x30: %s %s\n",
        static_cast<unsigned long long>(memory.address),
        static_cast<long long>(frame_.load(std::memory_order_relaxed)),
        fight ? "IN A FIGHT" : "no fight", static_cast<unsigned long long>(size / 1024),
        static_cast<unsigned long long>(base), word(0).c_str(), word(4).c_str(), word(48).c_str(),
        word(52).c_str());
}

// Logs the vertex and fragment stages only. The keys are not worked out at all while the hold log
// is off.
void ShaderWorkers::note_queued(const ScannedProgram& program, HandoverSource source) {
    if (!settings_.hold_log)
        return;
    const std::uint32_t frame = frame_.load(std::memory_order_relaxed);
    for (const std::optional<StageDesc>* desc : {&program.vertex, &program.fragment})
        if (*desc)
            log_.put(stages_.stage_key(**desc), source, frame);
}

namespace {

// A container's number in its programs' jobs: 1 + its index in the store.
std::uint16_t container_number(std::size_t index) {
    // Index 0 gives 1 and index 65534 gives 65535. Larger ones share 65535 instead of wrapping
    // round to 0, which means no container.
    return static_cast<std::uint16_t>(
        std::min<std::size_t>(index + 1, std::numeric_limits<std::uint16_t>::max()));
}

// A container found in memory is numbered above every store's, so that the pass signatures of its
// pairs are never mixed with those of a store container.
std::uint16_t found_container_number(int record_number) {
    return static_cast<std::uint16_t>(most_store_files + static_cast<std::size_t>(record_number));
}

}  // namespace

// Pushes one job that reads the container's file; that job then pushes a background job for each
// program in it, so the caller does no file work. The frame and the fight flag are taken at the
// announcement, because the log line tells when that came and not when a worker got to it.
void ShaderWorkers::queue_container(std::size_t container, bool scaled, bool in_fight,
                                    bool by_pool) {
    std::shared_ptr<ContainerIndex> index;
    std::optional<Path> late_list;
    {
        std::lock_guard hold(lock_);
        index = index_;
        late_list = late_list_;
        ++(by_pool ? counts_.announced_by_pool : counts_.announced);
        counts_.announced_in_fight += in_fight;
    }
    const std::uint32_t frame = frame_.load(std::memory_order_relaxed);
    // A pool the game lays over a container's code is drawn from soon: its announcement goes
    // ahead of the containers already waiting.
    const JobList list = by_pool ? JobList::foreground : JobList::background;
    scheduler_.push(list, [this, index, late_list, container, scaled, in_fight, frame, by_pool] {
        const StoreFile& file = index->file(container);
        const Result<Bytes> bytes = read_file(index->path(container));
        // An unreadable file counts as 0 variations and is still logged. in_play is false here, so
        // run() neither announces these programs again nor pushes their fragment stages to the
        // front.
        const std::uint64_t variations =
            bytes ? queue_programs(*bytes, 0, scaled, container_number(container),
                                   HandoverSource::preparation, false)
                        .programs
                  : 0;
        // Only containers announced during a fight are listed, and the list is read again first so
        // that a name already there is not added twice. A failed append is ignored; the programs
        // are queued by then.
        if (in_fight && late_list && !read_late_list(*late_list).contains(file.name))
            (void)append_late(*late_list, file.name);
        {
            std::lock_guard hold(lock_);
            counts_.announced_variations += variations;
        }
        core::buffered_printf(
            "nvn_vk_prep: container file %s (%u KB, %d variations) ANNOUNCED at frame %lld (%s) "
            "because %s: every variation queued for the workers\n",
            file.name.c_str(), static_cast<unsigned>(file.size / 1024),
            static_cast<int>(variations), static_cast<long long>(frame),
            in_fight ? "IN A FIGHT" : "no fight",
            by_pool ? "the game laid a pool over its code"
                    : "the game handed over one of its programs");
    });
}

ShaderWorkers::QueuedPrograms ShaderWorkers::queue_programs(ByteView container,
                                                            std::uint64_t address, bool scaled,
                                                            std::uint16_t number,
                                                            HandoverSource source, bool in_play) {
    // The scan's callback copies each program's code into its job, so the container's bytes may be
    // freed as soon as this returns. Programs are counted as they are reported, apart from the
    // variations, which stay empty if the scan gives no result.
    QueuedPrograms queued;
    const std::optional<ContainerScan> scan =
        scan_container(container, address, scaled, [&](const ScannedProgram& program) {
            auto job = std::make_shared<ProgramJob>();
            if (program.vertex)
                job->vertex.emplace(*program.vertex);
            if (program.fragment)
                job->fragment.emplace(*program.fragment);
            if (program.compute)
                job->compute.emplace(*program.compute);
            job->container = number;
            job->in_play = in_play;
            job->scaled = scaled;
            // Noted before the push, so the entry is there before a worker can start on the job.
            note_queued(program, source);
            scheduler_.push(JobList::background, [this, job] { run(*job); });
            ++queued.programs;
            queued.pairs += program.vertex && program.fragment;
        });
    if (scan)
        queued.variations = scan->variations;
    return queued;
}

// The copy of a container found around a pool, parsed on a worker unless KS_VK_CSCAN_INLINE asks
// for the game's thread.
void ShaderWorkers::parse_found(const FoundPoolContainer& found, bool scaled) {
    const bool on_worker = !settings_.pool_search.parse_here;
    auto parse = [this, scaled, on_worker](const FoundPoolContainer& container) {
        const QueuedPrograms queued = queue_programs(container.copy, container.address, scaled,
                                                     found_container_number(container.number),
                                                     HandoverSource::container_scan, true);
        // -1 stands for a scan without a result, to tell it from a container with 0 variations.
        pool_search_.parsed(container,
                            queued.variations ? static_cast<int>(*queued.variations) : -1,
                            queued.programs, queued.pairs, frame_.load(std::memory_order_relaxed),
                            in_fight_.load(std::memory_order_relaxed), on_worker);
    };
    if (!on_worker) {
        parse(found);
        return;
    }
    // The parse is quick and goes first; the variations it queues go behind the game's programs.
    auto copy = std::make_shared<FoundPoolContainer>(found);
    // The job holds its own copy through the shared pointer, since the caller's object may be gone
    // by the time a worker runs it.
    scheduler_.push(JobList::foreground, [parse, copy] { parse(*copy); });
}

void ShaderWorkers::push_stage(const StageDesc& desc, const DrawKey& key, bool front,
                               bool fragment_only) {
    // The shared pointer keeps the copied code in place until the job is done; run_stage() gets
    // only the description that views it.
    auto copy = std::make_shared<Copied>(desc);
    Scheduler::Job job = [this, copy, key, fragment_only] {
        run_stage(copy->desc, key, fragment_only);
    };
    if (front)
        scheduler_.push_front(std::move(job));
    else
        scheduler_.push(JobList::foreground, std::move(job));
}

// With 4 workers, 4 waiting foreground jobs are not yet a backlog and 5 are, while a single
// waiting background job is enough.
bool ShaderWorkers::behind(const SchedulerCounts& counts) const {
    const ListCounts& foreground = counts[JobList::foreground];
    const ListCounts& background = counts[JobList::background];
    // Jobs on the lists, not those a worker runs already.
    return foreground.waiting > scheduler_.workers() || background.waiting != 0;
}

// Held only while no fight is near, for at most the longest hold, and never once the window is
// closed or the host closes.
void ShaderWorkers::hold_game() {
    if (fight_near_.load(std::memory_order_relaxed) ||
        stop_holding_.load(std::memory_order_relaxed) || !behind(scheduler_.counts()))
        return;
    const auto start = Clock::now();
    const auto deadline = start + settings_.longest_hold;
    std::optional<ListedWait> listed;
    if (waits_)
        listed.emplace(*waits_, "nvn_vk_program_set", __LINE__, start);
    // Waits in steps, so that a stop or a closing scheduler is noticed within one hold_step even
    // if no wake-up comes.
    for (auto now = start; now < deadline; now = Clock::now()) {
        if (stop_holding_.load(std::memory_order_relaxed) || scheduler_.closing())
            break;
        const bool caught_up = scheduler_.wait_until(
            [this](const SchedulerCounts& counts) {
                // A stop ends the wait as if the workers had caught up. The time given below keeps
                // the last step inside the deadline: with 4 ms left and a step of 10 ms, it waits
                // 4 ms.
                return !behind(counts) || stop_holding_.load(std::memory_order_relaxed);
            },
            std::min(deadline, now + settings_.hold_step));
        if (caught_up)
            break;
    }
    // Taken only now: the workers need this lock to finish their jobs, so keeping it during the
    // wait would block the very work waited for. A hold that ran into its deadline is counted like
    // one that ended early.
    std::lock_guard hold(lock_);
    ++counts_.holds;
    counts_.hold_time += Clock::now() - start;
}

void ShaderWorkers::run_stage(const StageDesc& desc, const DrawKey& key, bool fragment_only) {
    const Stage& stage = stages_.ensure(desc, stages_.stage_key(desc), key);
    if (stage.made()) {
        const auto& note = fragment_only ? pair_notes_.fragment_only_made : pair_notes_.stage_made;
        if (note)
            note(stage);
    }
    // Released during the callback above, which therefore may ask for counts(). A stage that was
    // not made is counted in both numbers, so jobs_ended_early is a part of jobs_done.
    std::lock_guard hold(lock_);
    ++counts_.jobs_done;
    if (!stage.made())
        ++counts_.jobs_ended_early;
}

// A program's stages with the all-zero key, every variant earlier runs made of them, and the
// vertex variant that writes what the fragment stage reads beyond the vertex stage's own outputs.
void ShaderWorkers::run(const ProgramJob& job) {
    bool ended_early = false;
    // Called once on each way out, so a program's job is counted once. It reads ended_early by
    // reference, which is why that is set before the call.
    const auto finish = [&] {
        std::lock_guard hold(lock_);
        ++counts_.jobs_done;
        if (ended_early)
            ++counts_.jobs_ended_early;
    };
    // A program of a container found in memory may be one of a store container's too: that
    // container is announced as for a program the game hands over.
    if (job.in_play && job.container != 0) {
        const auto desc = [](const std::optional<Copied>& copied) {
            return copied ? std::optional<StageDesc>(copied->desc) : std::nullopt;
        };
        announce(desc(job.vertex), desc(job.fragment), desc(job.compute), job.scaled);
    }
    // Another worker makes the fragment stage while this one makes the vertex stage. Not for a
    // store container queued whole: its fragment stages would go ahead of the game's programs.
    if (job.in_play && job.vertex && job.fragment)
        push_stage(job.fragment->desc, {}, true);

    if (job.compute) {
        const StageDesc& desc = job.compute->desc;
        const Stage& stage = stages_.ensure(desc, stages_.stage_key(desc), {});
        // Pipelines with storage images or many textures are left to their dispatches.
        if (stage.made() && compute_made_ && stage.storage_image_units == 0 &&
            stage.texture_count <= 32)
            compute_made_(stage);
        // A compute stage that was not made does not end the job: a vertex stage beside it is
        // still worked on.
        ended_early = !stage.made();
    }
    if (!job.vertex)
        return finish();
    const StageDesc& vertex_desc = job.vertex->desc;
    const std::uint64_t vertex_key = stages_.stage_key(vertex_desc);
    // Made before the fragment stage is asked for, which leaves another worker time to take the
    // fragment job pushed above.
    const Stage& vertex_stage = stages_.ensure(vertex_desc, vertex_key, {});
    const Stage* fragment_stage = nullptr;
    std::uint64_t fragment_key = 0;
    if (job.fragment) {
        const StageDesc& desc = job.fragment->desc;
        fragment_key = stages_.stage_key(desc);
        // Asked for here even if another worker has it in hand, because its inputs are compared
        // with the vertex stage's outputs below.
        fragment_stage = &stages_.ensure(desc, fragment_key, {});
        if (!fragment_stage->made()) {
            ended_early = true;
            return finish();
        }
    }
    if (!vertex_stage.made()) {
        ended_early = true;
        return finish();
    }
    // Reached only when the stages the program has are made, so a failed program costs no time on
    // recorded variants.
    stages_.make_recorded(vertex_desc, vertex_key);
    if (fragment_stage) {
        stages_.make_recorded(job.fragment->desc, fragment_key);
        // The bits the fragment stage reads and the vertex stage does not write: inputs 0111 and
        // outputs 0101 leave 0010, which becomes the key word of the variant. The pair is then
        // reported with that variant in place of the plain vertex stage, or not at all if it was
        // not made.
        if (const std::uint32_t forced = fragment_stage->inputs & ~vertex_stage.outputs) {
            const Stage& variant = stages_.ensure(vertex_desc, vertex_key, {.key_word = forced});
            ended_early = !variant.made();
            if (variant.made())
                made(job, variant, fragment_stage);
            return finish();
        }
    }
    // Also the way of a program without a fragment stage, whose pointer is null here.
    made(job, vertex_stage, fragment_stage);
    finish();
}

// The libraries the pair's draws will link, then what the pair predicts.
void ShaderWorkers::made(const ProgramJob& job, const Stage& vertex, const Stage* fragment) {
    // The receivers of both calls must take a null fragment. sample_shading is cut to its low 8
    // bits for them, and both run on the worker without lock_ held.
    if (pair_made_)
        pair_made_(vertex, fragment, static_cast<std::uint8_t>(job.sample_shading), job.in_play);
    if (pair_notes_.program_made)
        pair_notes_.program_made({.vertex = vertex,
                                  .fragment = fragment,
                                  .container = job.container,
                                  .sample_shading = static_cast<std::uint8_t>(job.sample_shading),
                                  .in_play = job.in_play});
}

}  // namespace ks::gfx::vk
