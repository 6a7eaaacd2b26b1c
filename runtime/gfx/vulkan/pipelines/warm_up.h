// The warm-up: where pipelines are made whole (no pipeline libraries), the fragment stages of the
// shader cache are compiled ahead, while the game runs, into whole pipelines for the passes the
// game uses most, each over a substitute vertex stage that writes what the fragment stage reads.
// The pipelines go at once; what stays is the driver's pipeline cache, so that a first draw of such
// a stage later finds its compile there. A marker named after the GPU and driver says that it was
// done, and the next start does not do it again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

class Device;
class PipelineTable;
class ShaderCompiler;

struct WarmUpSettings {
    Path cache;    // the shader cache's root: stage/ and spv/
    Path marker;   // in the same folder
    int mode = 0;  // KS_VK_WARM: 0 off, 1 unless the marker is there, 2 again

    static WarmUpSettings from_environment(Path cache, Path marker);
};

struct WarmUpCounts {
    std::uint64_t planned = 0;
    std::uint64_t finished = 0;
    std::uint64_t left_out = 0;  // a whole pipeline of the game had the stage compiled already
    std::uint64_t refused = 0;   // by the driver, or without their files
    double ms = 0;               // of the finished ones
};

// The variant hashes of the cached fragment stage records, ascending.
std::vector<std::uint64_t> cached_fragment_stages(const Path& cache);

// The GLSL of a vertex stage that writes zero to every output location in `locations`.
std::string substitute_vertex_text(std::uint32_t locations);

class WarmUp {
public:
    static constexpr std::size_t passes = 5;
    static constexpr std::size_t most_substitutes = 256;

    using Print = std::function<void(const std::string&)>;

    WarmUp(const Device& device, const ShaderCompiler& compiler, PipelineTable& pipelines,
           WarmUpSettings settings, Print print);
    ~WarmUp();
    WarmUp(const WarmUp&) = delete;
    WarmUp& operator=(const WarmUp&) = delete;

    // Whether the warm-up runs at this start: switched on, pipelines made whole, and the marker
    // missing (or KS_VK_WARM=2). A marker found is said.
    bool due();

    // The warm-up's thread: waits while `store_busy` says the container store is being prepared,
    // then makes every compile, until `closing` says so. The marker is written when it ended.
    void run(const std::function<bool()>& closing, const std::function<bool()>& store_busy);

    WarmUpCounts counts() const;

private:
    struct Substitute;
    const Stage* substitute(std::uint32_t locations);
    // Made from its files, with a module of its own; none when they are missing or unusable.
    std::unique_ptr<Stage> temporary_stage(std::uint64_t variant_hash) const;
    void destroy_module(VkShaderModule module) const;

    const Device& device_;
    const ShaderCompiler& compiler_;
    PipelineTable& pipelines_;
    const WarmUpSettings settings_;
    const Print print_;
    std::map<std::uint32_t, std::unique_ptr<Stage>> substitutes_;  // by output locations
    mutable std::mutex lock_;                                      // the counts
    WarmUpCounts counts_;
};

}  // namespace ks::gfx::vk
