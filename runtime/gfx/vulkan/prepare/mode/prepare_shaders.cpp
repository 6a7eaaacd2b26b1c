/*
 * Translates the store's shaders ahead of a run: it reads the BNSH files, turns their variations
 * into jobs and has worker threads put the stages through one shared stage table, which works with
 * the cache folder. The calling thread does the reading, scanning, queueing and printing; the jobs
 * work on the stage table and the tally. Reading is held back while too many jobs wait, and the
 * totals are taken after the queue has run dry. The exit code sets apart a run that could not
 * start and one with failures.
 */
#include "gfx/vulkan/prepare/mode/prepare_shaders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/device/gpu_probe.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/store.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/stage_table.h"
#include "gfx/vulkan/stages/work/scheduler.h"

namespace ks::gfx::vk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto progress_every = std::chrono::seconds(2);

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The stages of one variation, with the file they point into.
struct Work {
    // The descriptions point into these bytes. Shared ownership keeps the file loaded until the
    // last job made from it is gone, after the reading loop has moved on.
    std::shared_ptr<const Bytes> file;
    std::optional<StageDesc> vertex, fragment, compute;
};

// The distinct stage variants met, each counted once however many programs share it.
class Tally {
public:
    // The insert tells whether the variant is new, so only its first report counts, as made or not
    // made: a vertex stage shared by three programs under the same draw key adds 1, not 3. The
    // draw key is part of the identity because one stage can be made under several.
    void add(std::uint64_t stage_key, const DrawKey& key, bool made) {
        std::lock_guard hold(lock_);
        if (seen_.emplace(stage_key, key.words, key.key_word).second)
            ++(made ? stages_ : not_made_);
    }
    std::uint64_t stages() const {
        std::lock_guard hold(lock_);
        return stages_;
    }
    std::uint64_t not_made() const {
        std::lock_guard hold(lock_);
        return not_made_;
    }

private:
    mutable std::mutex lock_;
    std::set<std::tuple<std::uint64_t, std::array<std::uint32_t, 4>, std::uint32_t>> seen_;
    std::uint64_t stages_ = 0;  // made or found in the cache
    std::uint64_t not_made_ = 0;
};

// Failures go to the tally too. The result is handed out only to callers that need the stage's
// inputs and outputs.
void prepare_one(StageTable& stages, const StageDesc& desc, const DrawKey& key, Tally& tally,
                 PreparedStage* result = nullptr) {
    const PreparedStage prepared = stages.prepare(desc, key);
    tally.add(stages.stage_key(desc), key, prepared.made);
    if (result)
        *result = prepared;
}

// As the workers of a running game make a program: each stage with the all-zero key, and the
// vertex variant that writes what the fragment stage reads beyond the vertex stage's outputs.
void run(StageTable& stages, const Work& work, Tally& tally) {
    if (work.compute)
        prepare_one(stages, *work.compute, {}, tally);
    PreparedStage vertex, fragment;
    if (work.vertex)
        prepare_one(stages, *work.vertex, {}, tally, &vertex);
    if (work.fragment)
        prepare_one(stages, *work.fragment, {}, tally, &fragment);
    // Both stages must have been made, since the masks come from their results. Inputs 0111 and
    // outputs 0101 leave 0010, and the vertex stage is made again with that as its key word. When
    // nothing is lacking the mask is 0 and there is no second variant.
    if (work.vertex && work.fragment && vertex.made && fragment.made)
        if (const std::uint32_t forced = fragment.inputs & ~vertex.outputs)
            prepare_one(stages, *work.vertex, {.key_word = forced}, tally);
}

}  // namespace

PrepareShadersSettings PrepareShadersSettings::from_environment(
    const std::optional<std::string>& folder) {
    PrepareShadersSettings settings;
    // An empty folder argument counts as none and falls back to the environment.
    settings.store =
        folder && !folder->empty() ? path_of(*folder) : store_folder(env::text("KS_VK_CONTAINERS"));
    // Without KS_VK_CACHE the path is relative, so it depends on the directory the program is
    // started in.
    settings.cache = env::path("KS_VK_CACHE").value_or("../cache/vk");
    // hardware_concurrency may return 0 when it cannot tell, which becomes 1 worker; 64 threads
    // are held to 16.
    settings.workers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    // The GPU graphics.ini names, as the game's start reads it; the file is not made here.
    options::gfx_options options;
    if (const Result<std::string> text = read_text(options::gfx_options_path()))
        options = options::parse_gfx_options(*text).options;
    // The subgroup stages go into the stage keys, which is why the probe uses the device settings
    // of the game's start. Without a device the field keeps its default.
    if (const std::optional<GpuProbe> gpu = probe_gpu(DeviceSettings::from_environment(options))) {
        settings.subgroup_stages = gpu->subgroup_stages;
        std::printf("prepare-shaders: stages keyed for %s (subgroup operations in stages 0x%x)\n",
                    gpu->name.c_str(), static_cast<unsigned>(gpu->subgroup_stages));
    } else {
        std::printf(
            "prepare-shaders: no Vulkan device: stages keyed as if every stage had subgroup "
            "operations (a GPU without them in its vertex stages translates those again)\n");
    }
    return settings;
}

PreparedShaders prepare_shaders(const PrepareShadersSettings& settings) {
    const Clock::time_point start = Clock::now();
    auto compiler =
        settings.compiler ? ShaderCompiler::load(*settings.compiler) : ShaderCompiler::load();
    if (!compiler) {
        std::printf(
            "prepare-shaders: %s cannot be loaded (the build puts it beside the program): %s\n",
            ShaderCompiler::file_name().c_str(), compiler.error().c_str());
        return {.exit_code = prepared_nothing};
    }
    // The BNSH containers only: the store's DAT files are the running game's preparation's.
    std::vector<StoreFile> files = list_store(settings.store);
    std::erase_if(files, [](const StoreFile& file) { return file.kind != StoreKind::bnsh; });
    if (files.empty()) {
        std::printf(
            "prepare-shaders: no *.bnsh file in %s (the store holds the game's shader containers "
            "taken from its data; KS_VK_CONTAINERS names another folder)\n",
            settings.store.string().c_str());
        return {.exit_code = prepared_nothing};
    }
    std::error_code ignored;
    std::filesystem::create_directories("../cache", ignored);
    StageTable stages(**compiler, StageKeySettings::from_environment(settings.subgroup_stages),
                      StageTableSettings::from_environment(settings.cache, true));

    SchedulerSettings workers;
    workers.workers = settings.workers;
    Scheduler scheduler(workers);
    scheduler.start();
    Tally tally;
    // This means finished only once the loop below has stopped pushing; before that the two counts
    // can be equal for a moment while files are still to be read.
    const auto done = [&](const SchedulerCounts& counts) {
        return counts[JobList::background].done == counts[JobList::background].queued;
    };

    std::uint64_t containers = 0, not_understood = 0, variations = 0, queued = 0;
    Clock::time_point last_progress = start;
    // The waits below call this freely; the time check limits the output to one line in two
    // seconds.
    const auto progress = [&] {
        if (Clock::now() - last_progress < progress_every)
            return;
        last_progress = Clock::now();
        const ListCounts counts = scheduler.counts()[JobList::background];
        std::printf(
            "prepare-shaders: %llu containers read, %llu variations, %llu of %llu translated "
            "(%.0f s)\n",
            static_cast<unsigned long long>(containers),
            static_cast<unsigned long long>(variations),
            static_cast<unsigned long long>(counts.done),
            static_cast<unsigned long long>(counts.queued), seconds_since(start));
    };
    // The work is moved into the job, so the job holds its own share of the file.
    const auto queue = [&](Work work) {
        ++queued;
        scheduler.push(JobList::background,
                       [&stages, &tally, work = std::move(work)] { run(stages, work, tally); });
    };

    for (const StoreFile& listed : files) {
        const Path path = settings.store / listed.name;
        Result<Bytes> read = settings.read(path);
        if (!read)
            continue;  // passed over silently, as a file that is no container
        const auto file = std::make_shared<const Bytes>(*std::move(read));
        if (file->size() < container_header_size || !looks_like_container(*file))
            continue;  // no container: read, neither counted nor parsed
        // Counted before the scan, so containers that are not understood are in this number too.
        ++containers;
        // The bytes come from a file, not from guest memory, so the source address is 0. With the
        // scaled flag off, fragment stages are described with unscaled coordinates.
        const std::optional<ContainerScan> scan =
            scan_container(*file, 0, false, [&](const ScannedProgram& program) {
                queue({file, program.vertex, program.fragment, program.compute});
            });
        if (!scan) {
            ++not_understood;
            std::printf(
                "prepare-shaders: %s: not understood (no grsc block, or its variation array lies "
                "outside the file)\n",
                path.string().c_str());
            continue;
        }
        variations += scan->variations;
        progress();
        // A file's programs are all queued before room is asked for, so the limit holds back the
        // next read, not the current file. Waiting jobs keep their files in memory, which this
        // bounds. The 200 ms deadline lets progress print in between.
        while (!scheduler.wait_for_room(JobList::background, settings.most_waiting,
                                        Clock::now() + std::chrono::milliseconds(200)))
            progress();
    }
    // The totals below are read after this wait, or stages still in work would be left out of
    // them.
    while (!scheduler.wait_until(done, Clock::now() + std::chrono::milliseconds(500)))
        progress();
    if (!scheduler.close(std::chrono::seconds(60)))
        std::printf("prepare-shaders: a worker had not ended 60 s after the last job\n");

    // These counts cover the work done now, while the tally also takes in stages found in the
    // cache: a second run over the same store can show many ready and few translated.
    const StageCounts counts = stages.counts();
    std::printf(
        "prepare-shaders: done in %.0f s on %u threads: %llu containers (%llu not understood), "
        "%llu variations, %llu handed to the workers, %llu distinct stage variants ready in %s "
        "(%llu could not be translated); %llu translated and %llu compiled now\n",
        seconds_since(start), settings.workers, static_cast<unsigned long long>(containers),
        static_cast<unsigned long long>(not_understood),
        static_cast<unsigned long long>(variations), static_cast<unsigned long long>(queued),
        static_cast<unsigned long long>(tally.stages()), settings.cache.string().c_str(),
        static_cast<unsigned long long>(tally.not_made()),
        static_cast<unsigned long long>(counts.translated),
        static_cast<unsigned long long>(counts.compiled));
    PreparedShaders result{.containers = containers,
                           .not_understood = not_understood,
                           .variations = variations,
                           .stages = tally.stages(),
                           .not_made = tally.not_made(),
                           .translated = counts.translated,
                           .compiled = counts.compiled};
    // One stage not made or one container not understood is enough. A file that could not be read,
    // or is no container, does not change the code.
    if (result.not_made != 0 || not_understood != 0)
        result.exit_code = prepared_with_failures;
    return result;
}

}  // namespace ks::gfx::vk
