/*
 * Compiles cached fragment stages one at a time by asking the pipeline table for a pipeline per
 * stage and pass. run takes its work from cached_fragment_stages, loads each stage through
 * temporary_stage, pairs it with a vertex stage from substitute and hands both to make_for_cache.
 * Fragment modules live for one compile, while substitutes stay until the destructor. run does not
 * ask due itself, so the caller has to do so first. Only the counts are locked, because counts()
 * may be called while run works on another thread.
 */
#include "gfx/vulkan/pipelines/warm_up.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/env.h"
#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/pipelines/files/warm_pass.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/stages/files/stage_files.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/stage_table.h"

namespace ks::gfx::vk {
namespace {

// The stage number asked for in the record files; cached_fragment_stages expects the same number
// at the start of a file name.
constexpr std::uint32_t fragment_stage = 1;
constexpr auto store_wait = std::chrono::milliseconds(500);
constexpr auto progress_every = std::chrono::seconds(60);
constexpr const char* substitute_label = "the vertex stage of a compile made ahead";

// Milliseconds with their fraction; run divides by 1000 where it prints seconds.
double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

WarmUpSettings WarmUpSettings::from_environment(Path cache, Path marker) {
    return {.cache = std::move(cache),
            .marker = std::move(marker),
            .mode = static_cast<int>(env::integer("KS_VK_WARM").value_or(0))};
}

// A folder that cannot be opened gives an empty list, not an exception, because the iterator is
// made with an error code.
std::vector<std::uint64_t> cached_fragment_stages(const Path& cache) {
    std::vector<std::uint64_t> hashes;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(cache / "stage", error)) {
        const std::string name = file.path().filename().string();
        constexpr std::string_view prefix = "1_", suffix = ".st";
        if (!name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - suffix.size());
        std::uint64_t hash = 0;
        // The digits are hexadecimal and must fill the whole space between prefix and suffix:
        // "1_00ff.st" gives 255, while "1_00fg.st" stops early at the g and "1_.st" has no digits,
        // so both are passed over.
        const auto [end, fault] =
            std::from_chars(digits.data(), digits.data() + digits.size(), hash, 16);
        if (fault == std::errc() && end == digits.data() + digits.size())
            hashes.push_back(hash);
    }
    // A directory is listed in no particular order; sorting makes the order of the compiles the
    // same for the same files.
    std::ranges::sort(hashes);
    return hashes;
}

std::string substitute_vertex_text(std::uint32_t locations) {
    std::string text = "#version 460\n";
    // Each round takes the lowest set bit and clears it, so locations = 5 (binary 101) declares
    // out_attr0 and out_attr2. The loop below walks the same bits to write them.
    for (std::uint32_t bits = locations; bits; bits &= bits - 1)
        text +=
            fmt::format("layout(location = {0}) out vec4 out_attr{0};\n", std::countr_zero(bits));
    text += "void main() {\n    gl_Position = vec4(0.0);\n";
    for (std::uint32_t bits = locations; bits; bits &= bits - 1)
        text += fmt::format("    out_attr{} = vec4(0.0);\n", std::countr_zero(bits));
    text += "}\n";
    return text;
}

WarmUp::WarmUp(const Device& device, const ShaderCompiler& compiler, PipelineTable& pipelines,
               WarmUpSettings settings, Print print)
    : device_(device),
      compiler_(compiler),
      pipelines_(pipelines),
      settings_(std::move(settings)),
      print_(std::move(print)) {}

// Stage does not free its module here, so each is destroyed by hand; an entry whose compile failed
// holds a null handle, which Vulkan ignores. The thread in run must have ended before this, as it
// uses the same map without a lock.
WarmUp::~WarmUp() {
    for (const auto& [locations, stage] : substitutes_)
        destroy_module(stage->module);
}

void WarmUp::destroy_module(VkShaderModule module) const {
    device_.calls().vkDestroyShaderModule(device_.handle(), module, nullptr);
}

// Mode 2 skips the look for the marker altogether. With any other mode but 0, an existing marker
// ends it here with a message.
bool WarmUp::due() {
    if (settings_.mode == 0 || pipelines_.features().libraries != LibraryMode::whole)
        return false;
    std::error_code error;
    if (settings_.mode != 2 && std::filesystem::exists(settings_.marker, error)) {
        print_(
            fmt::format("nvn_vk_warm: the fragment stages of the cache were compiled by Metal "
                        "in an earlier run ({}; KS_VK_WARM=2 does it again)\n",
                        settings_.marker.filename().string()));
        return false;
    }
    return true;
}

WarmUpCounts WarmUp::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

// One vertex stage serves every fragment stage that reads the same locations. A failed compile is
// kept too, as an entry without a module, so the same text is not compiled again for each later
// stage and pass. Once the map is full, known locations are still answered and new ones get null,
// which run counts as refused.
const Stage* WarmUp::substitute(std::uint32_t locations) {
    if (const auto found = substitutes_.find(locations); found != substitutes_.end())
        return found->second->module ? found->second.get() : nullptr;
    if (substitutes_.size() == most_substitutes)
        return nullptr;
    auto stage = std::make_unique<Stage>();
    stage->kind = StageKind::vertex;
    stage->outputs = locations;
    stage->module = compiler_.module(device_, CompileStage::vertex,
                                     substitute_vertex_text(locations), substitute_label);
    // Taken before the move, which leaves `stage` empty. The pointer stays good because the map
    // owns the Stage on the heap until the destructor.
    const Stage* made = stage->module ? stage.get() : nullptr;
    substitutes_.emplace(locations, std::move(stage));
    return made;
}

// The caller owns the module as well as the Stage and must destroy it with destroy_module;
// dropping the pointer alone would leak it. Null means that the record, the SPIR-V it names or the
// module could not be had.
std::unique_ptr<Stage> WarmUp::temporary_stage(std::uint64_t variant_hash) const {
    const std::optional<StageRecord> record = read_stage_record(
        stage_record_path(settings_.cache, fragment_stage, variant_hash), fragment_stage);
    if (!record)
        return nullptr;
    const std::optional<std::vector<std::uint32_t>> words =
        read_spirv(spirv_path(settings_.cache, record->spirv_hash));
    if (!words)
        return nullptr;
    auto stage = std::make_unique<Stage>();
    stage->kind = StageKind::fragment;
    stage->variant_hash = variant_hash;
    stage->stage_key = record->stage_key;
    fill_from_record(*stage, *record);
    // Vulkan wants codeSize in bytes, hence the factor of four over the word count. `words` has to
    // live until the call below returns.
    const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                        .codeSize = words->size() * sizeof(std::uint32_t),
                                        .pCode = words->data()};
    if (device_.calls().vkCreateShaderModule(device_.handle(), &info, nullptr, &stage->module) !=
        VK_SUCCESS)
        return nullptr;
    return stage;
}

void WarmUp::run(const std::function<bool()>& closing, const std::function<bool()>& store_busy) {
    // Closing also ends this wait, but it is noticed only between sleeps, so up to half a second
    // late.
    while (store_busy() && !closing())
        std::this_thread::sleep_for(store_wait);
    const std::vector<std::uint64_t> stages = cached_fragment_stages(settings_.cache);
    const std::uint64_t compiles = stages.size() * passes;
    {
        std::lock_guard hold(lock_);
        counts_.planned = compiles;
    }
    print_(
        fmt::format("nvn_vk_warm: {} fragment stages of the cache are compiled by Metal now, "
                    "each for the {} passes most used, one at a time, while the game runs (a "
                    "first use of one not yet done holds its frame as before)\n",
                    stages.size(), passes));
    const auto start = std::chrono::steady_clock::now();
    auto last_progress = start;
    std::uint64_t done = 0;
    // Passes are the outer order and stages the inner one, so every stage has had its turn with
    // pass 0 before any gets pass 1. With 3 stages there are 15 compiles, and done = 4 is stage 1
    // with pass 1. With no stages, compiles is 0 and the division by their number is never
    // reached.
    for (; done < compiles && !closing(); ++done) {
        const std::uint64_t variant = stages[done % stages.size()];
        const std::size_t pass = done / stages.size();
        // Asked for pass 0 only: a stage the game has made whole by then skips that one compile
        // and still gets the other passes.
        if (pass == 0 && pipelines_.fragment_made_whole(variant)) {
            std::lock_guard hold(lock_);
            ++counts_.left_out;
            continue;
        }
        const auto began = std::chrono::steady_clock::now();
        const std::unique_ptr<Stage> fragment = temporary_stage(variant);
        // A stage that could not be loaded leaves `vertex` null, and the && below then stops
        // before `*fragment` is read.
        const Stage* vertex = fragment ? substitute(fragment->inputs) : nullptr;
        const bool made =
            vertex && pipelines_.make_for_cache(warm_pass_key(pass), *vertex, *fragment);
        if (fragment)
            destroy_module(fragment->module);
        {
            std::lock_guard hold(lock_);
            if (made) {
                ++counts_.finished;
                // The time covers reading the files and, where it was needed, compiling the
                // substitute, not just the pipeline.
                counts_.ms += since(began);
            } else {
                ++counts_.refused;
            }
        }
        // Stages left out take the `continue` above and never get here. `done` is raised only
        // after the body, hence done + 1.
        if (std::chrono::steady_clock::now() - last_progress >= progress_every) {
            last_progress = std::chrono::steady_clock::now();
            print_(fmt::format("nvn_vk_warm: {} of {} compiles ({:.0f} s)\n", done + 1, compiles,
                               since(start) / 1000));
        }
    }
    // Decided by the work done, not by closing(): if closing comes during the last compile, the
    // list is complete and the marker is still written.
    if (done < compiles)
        return;  // the host closes: the next start does it again
    const Result<> marker =
        replace_text(settings_.marker, fmt::format("{} fragment stages\n", stages.size()));
    // A copy taken under the lock, so the numbers printed below belong together.
    const WarmUpCounts counts = this->counts();
    print_(fmt::format(
        "nvn_vk_warm: FINISHED: {} compiles in {:.0f} s ({} left out: a pipeline of "
        "the game had them compiled; {} the driver refused or without their files); "
        "marker {}\n",
        counts.finished, since(start) / 1000, counts.left_out, counts.refused,
        marker ? settings_.marker.filename().string() : "NOT WRITTEN: " + marker.error()));
}

}  // namespace ks::gfx::vk
