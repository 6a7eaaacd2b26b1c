// The pipeline side's own speeds, as ratios within one run: stages translated and compiled with
// every worker against one worker, the cores the preparation uses while it waits for its backlog,
// the time from a program's handover to its pipeline being ready, linked from stage or pair
// libraries (made by the workers with the stages) against made whole at the draw, and a second
// start over the caches that a first one left against the first.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <sys/resource.h>
#include <chrono>
#include <deque>
#include <thread>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/device/surface_source.h"
#include "gfx/vulkan/device/validation.h"
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"
#include "gfx/vulkan/pipelines/pipeline_cache.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/prepare/mode/prepare_shaders.h"
#include "gfx/vulkan/stages/shader_workers.h"
#include "sample/shader_asm/assembler.h"
#include "sample/shader_container/container_writer.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Distinct stages: the same shape with another constant each.
std::string vertex_source(int n) {
    return fmt::format(
        ".stage vertex; ALD.128 R0, attr0; FADD R0, R0, {}.25; AST.128 position, R0; "
        "ALD.128 R4, attr1; AST.128 attr0, R4; EXIT",
        n);
}
std::string fragment_source(int n) {
    return fmt::format(
        ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; "
        "FMUL R0, R0, {}.5; FADD R1, R1, R0; EXIT",
        n);
}

unsigned all_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

// One store of 48 programs prepared into a fresh cache, by one worker and by all of them.
void StagesTranslatedAndCompiled(benchmark::State& state) {
    constexpr int programs = 48;
    test::Scratch scratch;
    const Path store = scratch.path() / "store";
    (void)make_folders(store);
    std::vector<shader_container::Variation> variations;
    for (int i = 0; i < programs; ++i)
        variations.push_back({{{{test::must(shader_asm::assemble_sections(vertex_source(i))),
                                 test::must(shader_asm::assemble_sections(fragment_source(i)))},
                                {},
                                {}}}});
    (void)write_file(store / "bench.bnsh", shader_container::write_bnsh("bench", variations));
    int run = 0;
    const auto prepare = [&](unsigned workers) {
        PrepareShadersSettings settings{.store = store,
                                        .cache = scratch.path() / fmt::format("cache{}", run++),
                                        .compiler = test::build_folder() / "bin/libks_glslang.so",
                                        .workers = workers};
        const Clock::time_point start = Clock::now();
        const PreparedShaders prepared = prepare_shaders(settings);
        if (prepared.compiled != 2 * programs)
            state.SkipWithError("the stages were not all compiled");
        return double(prepared.compiled) / seconds_since(start);
    };
    double one = 0, all = 0;
    for (auto _ : state) {
        one = std::max(one, prepare(1));
        all = std::max(all, prepare(all_workers()));
    }
    state.counters["stages_per_s_one_worker"] = one;
    state.counters["stages_per_s_all_workers"] = all;
    state.counters["workers"] = all_workers();
    state.counters["all_vs_one"] = all / one;
}
BENCHMARK(StagesTranslatedAndCompiled)->Iterations(2)->Unit(benchmark::kMillisecond);

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A store of more programs than the backlog holds, prepared by one worker: the reading thread
// waits for room while the worker compiles, so the process uses about one core. A second run over
// the same cache compiles nothing.
void PrepareShadersWaitingForItsBacklog(benchmark::State& state) {
    constexpr int files = 24, programs_per_file = 4;
    test::Scratch scratch;
    const Path store = scratch.path() / "store";
    (void)make_folders(store);
    for (int f = 0; f < files; ++f) {
        std::vector<shader_container::Variation> variations;
        for (int i = 0; i < programs_per_file; ++i) {
            const int n = 1000 + f * programs_per_file + i;
            variations.push_back({{{{test::must(shader_asm::assemble_sections(vertex_source(n))),
                                     test::must(shader_asm::assemble_sections(fragment_source(n)))},
                                    {},
                                    {}}}});
        }
        (void)write_file(store / fmt::format("bench{}.bnsh", f),
                         shader_container::write_bnsh("bench", variations));
    }
    int run = 0;
    double cores = 0, second_compiled = 0;
    for (auto _ : state) {
        PrepareShadersSettings settings{.store = store,
                                        .cache = scratch.path() / fmt::format("cache{}", run++),
                                        .compiler = test::build_folder() / "bin/libks_glslang.so",
                                        .workers = 1,
                                        .most_waiting = 2};
        const Clock::time_point start = Clock::now();
        const double cpu_start = process_cpu_seconds();
        const PreparedShaders first = prepare_shaders(settings);
        cores = std::max(cores, (process_cpu_seconds() - cpu_start) / seconds_since(start));
        if (first.compiled != 2u * files * programs_per_file)
            state.SkipWithError("the stages were not all compiled");
        second_compiled = double(prepare_shaders(settings).compiled);
    }
    state.counters["cpu_over_wall_one_worker"] = cores;
    state.counters["compiled_at_second_run"] = second_compiled;
}
BENCHMARK(PrepareShadersWaitingForItsBacklog)->Iterations(2)->Unit(benchmark::kMillisecond);

// A new program handed over, its stages made by the workers, then its pipeline at its first draw:
// linked from stage libraries, from a pair library, or made whole.
void HandoverToPipelineReady(benchmark::State& state) {
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    const auto device = Device::create({}, surface, log);
    const auto compiler =
        test::must(ShaderCompiler::load(test::build_folder() / "bin/libks_glslang.so"));
    StageTable stages(*device, *compiler, StageKeySettings{}, {});
    SchedulerSettings scheduler_settings;
    scheduler_settings.workers = 2;
    Scheduler scheduler(scheduler_settings);
    scheduler.start();
    const PipelineFeatures offered = PipelineFeatures::of(*device);
    const LibraryMode modes[] = {LibraryMode::whole, LibraryMode::pairs, LibraryMode::stages};
    std::vector<std::unique_ptr<PipelineTable>> tables;
    for (const LibraryMode mode : modes) {
        PipelineFeatures features = offered;
        features.libraries = mode;
        tables.push_back(std::make_unique<PipelineTable>(*device, stages, VK_NULL_HANDLE, features,
                                                         PipelineSettings{}));
    }
    // As the renderer wires them: the workers make the libraries of the programs they make.
    PipelineTable* current = nullptr;
    ShaderWorkers workers(stages, scheduler, {.hold_log = false}, nullptr, {},
                          [&](const Stage& vertex, const Stage* fragment,
                              std::uint8_t sample_shading, bool handed_over) {
                              current->prepare_libraries(vertex, fragment, sample_shading,
                                                         handed_over);
                          });
    std::deque<nvn_program> programs;
    std::deque<shader_asm::Shader> shaders;  // the programs' code
    int next = 0;
    const auto ready_after_handover = [&](PipelineTable& table) {
        nvn_program& program = programs.emplace_back();
        const int n = next++;
        for (const std::string& source : {vertex_source(n), fragment_source(n)}) {
            const shader_asm::Shader& shader =
                shaders.emplace_back(test::must(shader_asm::assemble(source)));
            ProgramStage& slot = program.stage(shader.stage);
            slot.code = shader.code;
            slot.constants = shader.constants;
        }
        program.serial = static_cast<std::uint32_t>(n + 1);
        current = &table;
        const Clock::time_point start = Clock::now();
        workers.program_set(program);
        scheduler.wait_until(
            [](const SchedulerCounts& counts) {
                for (const ListCounts& list : counts.lists)
                    if (list.done != list.queued)
                        return false;
                return true;
            },
            Clock::now() + std::chrono::seconds(30));
        const Stage* vertex = table.draw_stage(program, StageKind::vertex, {});
        const Stage* fragment = table.draw_stage(program, StageKind::fragment, {});
        if (!vertex || !fragment) {
            state.SkipWithError("the stages were not made");
            return std::pair(0.0, 0.0);
        }
        PipeKey key{
            .vertex_stage = vertex->serial, .fragment_stage = fragment->serial, .polygon_mode = 2};
        const VkFormat formats[] = {VK_FORMAT_R8G8B8A8_UNORM};
        table.pass_formats(key, {.colours = formats});
        const Clock::time_point draw = Clock::now();
        const Pipeline* pipeline = table.pipeline(key, vertex, fragment);
        if (!pipeline || !pipeline->handle)
            state.SkipWithError("no pipeline");
        return std::pair(seconds_since(start) * 1000, seconds_since(draw) * 1000);
    };
    std::array<double, 3> ms{}, at_draw_ms{};
    std::int64_t rounds = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < 3; ++i) {
            const auto [all, at_draw] = ready_after_handover(*tables[i]);
            ms[i] += all;
            at_draw_ms[i] += at_draw;
        }
        ++rounds;
    }
    scheduler.close();
    state.counters["whole_ms"] = ms[0] / double(rounds);
    state.counters["pair_library_ms"] = ms[1] / double(rounds);
    state.counters["stage_libraries_ms"] = ms[2] / double(rounds);
    state.counters["whole_vs_stage_libraries"] = ms[0] / ms[2];
    state.counters["whole_vs_pair_library"] = ms[0] / ms[1];
    // What the first draw itself waits: a whole compile, or a link of libraries made ahead.
    state.counters["at_draw_whole_vs_stage_libraries"] = at_draw_ms[0] / at_draw_ms[2];
    state.counters["at_draw_whole_vs_pair_library"] = at_draw_ms[0] / at_draw_ms[1];
}
BENCHMARK(HandoverToPipelineReady)->Iterations(20)->Unit(benchmark::kMillisecond);

// The first draws of a start, twice over one cache folder: the first start translates and
// compiles every stage and makes every pipeline, leaving the stage records, the SPIR-V files and
// the pipeline cache; the second takes its stages from the records and the driver's work from the
// pipeline cache.
void SecondStartAgainstFirst(benchmark::State& state) {
    constexpr int programs = 24;
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    const auto device = Device::create({}, surface, log);
    const auto compiler =
        test::must(ShaderCompiler::load(test::build_folder() / "bin/libks_glslang.so"));
    std::deque<shader_asm::Shader> shaders;
    for (int n = 0; n < programs; ++n)
        for (const std::string& source : {vertex_source(n), fragment_source(n)})
            shaders.push_back(test::must(shader_asm::assemble(source)));
    // Each start has programs of its own, as a new process would.
    const auto handed_over = [&] {
        std::deque<nvn_program> game(programs);
        for (std::size_t i = 0; i < shaders.size(); ++i) {
            ProgramStage& slot = game[i / 2].stage(shaders[i].stage);
            slot.code = shaders[i].code;
            slot.constants = shaders[i].constants;
            game[i / 2].serial = static_cast<std::uint32_t>(i / 2 + 1);
        }
        return game;
    };
    const auto start = [&](const Path& root, StageCounts& made) {
        const CacheFolder folder{root};
        (void)make_folders(folder.spirv());
        (void)make_folders(folder.stages());
        const PipelineCache cache(*device, folder);
        StageTable stages(*device, *compiler, StageKeySettings{}, {.cache = root});
        PipelineTable table(*device, stages, cache.handle(), PipelineFeatures::of(*device), {});
        std::deque<nvn_program> game = handed_over();
        const Clock::time_point began = Clock::now();
        for (nvn_program& program : game) {
            const Stage* vertex = table.draw_stage(program, StageKind::vertex, {});
            const Stage* fragment = table.draw_stage(program, StageKind::fragment, {});
            if (!vertex || !fragment) {
                state.SkipWithError("the stages were not made");
                return 0.0;
            }
            PipeKey key{.vertex_stage = vertex->serial,
                        .fragment_stage = fragment->serial,
                        .polygon_mode = 2};
            const VkFormat formats[] = {VK_FORMAT_R8G8B8A8_UNORM};
            table.pass_formats(key, {.colours = formats});
            const Pipeline* pipeline = table.pipeline(key, vertex, fragment);
            if (!pipeline || !pipeline->handle)
                state.SkipWithError("no pipeline");
        }
        const double ms = seconds_since(began) * 1000;
        made = stages.counts();
        // Written whatever this start made, as KS_VK_PCSAVE=always has it.
        PipelineCacheSaver saver(
            {.file = cache.file(), .always = true},
            [&](std::uint64_t hint) { return cache.read_out(hint); }, [](std::string_view) {});
        if (!saver.save(SaveCaller::exit_path, false))
            state.SkipWithError("the pipeline cache was not saved");
        return ms;
    };
    double first_ms = 0, second_ms = 0;
    for (auto _ : state) {
        test::Scratch scratch;
        StageCounts first{}, second{};
        first_ms += start(scratch.path() / "vk", first);
        second_ms += start(scratch.path() / "vk", second);
        if (first.translated != 2 * programs || second.translated != 0 || second.compiled != 0)
            state.SkipWithError("the second start translated or compiled stages again");
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["first_start_ms"] = first_ms / rounds;
    state.counters["second_start_ms"] = second_ms / rounds;
    state.counters["first_vs_second"] = first_ms / second_ms;
}
BENCHMARK(SecondStartAgainstFirst)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ks::gfx::vk
