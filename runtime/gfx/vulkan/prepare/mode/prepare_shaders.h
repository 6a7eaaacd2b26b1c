// kestrel-game --prepare-shaders [folder]: fills the shader cache from the container store without
// a window, a GPU or the game. Every stage of every program variation of every BNSH file is
// translated and compiled to SPIR-V into the cache's stage and SPIR-V files, so that the game's
// first run finds them there. A second run over the same store finds
// every stage in the cache and compiles nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/files.h"

namespace ks::gfx::vk {

struct PrepareShadersSettings {
    Path store;  // the folder given, else KS_VK_CONTAINERS, else ../cache/vk_containers2
    Path cache;  // KS_VK_CACHE, else ../cache/vk
    std::optional<Path> compiler;  // the shader compiler library; none: beside the program
    unsigned workers = 1;
    std::size_t most_waiting = 4000;  // jobs queued ahead of the workers before reading waits
    // The stages of the GPU the game will run on that offer subgroup operations: they enter the
    // stage keys, so the game finds what is made here only when they are the device's.
    std::uint32_t subgroup_stages = ~0u;
    std::function<Result<Bytes>(const Path&)> read = read_file;

    static PrepareShadersSettings from_environment(const std::optional<std::string>& folder);
};

// The mode's exit codes.
inline constexpr int prepared_all = 0;
inline constexpr int prepared_with_failures = 1;  // a container not understood, a stage unmade
inline constexpr int prepared_nothing = 2;        // no compiler library, or no BNSH file

struct PreparedShaders {
    int exit_code = prepared_all;
    std::uint64_t containers = 0;  // BNSH files read
    std::uint64_t not_understood = 0;
    std::uint64_t variations = 0;
    std::uint64_t stages = 0;  // distinct stage variants made or found in the cache
    std::uint64_t not_made = 0;
    std::uint64_t translated = 0;
    std::uint64_t compiled = 0;
};

PreparedShaders prepare_shaders(const PrepareShadersSettings& settings);

}  // namespace ks::gfx::vk
