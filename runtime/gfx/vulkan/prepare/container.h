// The game's shader containers (BNSH) as its data holds them and as it copies them into memory: the
// header a search finds, and the parse that yields every program variation's stages. Locations in a
// container are offsets, or addresses in the guest range it was copied from; whatever they say,
// nothing outside the container's bytes is read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"

namespace ks::gfx::vk {

inline constexpr std::size_t container_header_size = 96;
inline constexpr std::uint32_t most_variations = 200000;

struct ContainerHeader {
    std::uint32_t size = 0;         // of the whole container
    std::uint32_t name_offset = 0;  // 0 when it has no name
    std::uint16_t grsc_offset = 0;
};

// The header at the start of `memory`, when there is one whose container lies wholly inside it.
std::optional<ContainerHeader> container_header(ByteView memory);

// The container's name from its name offset, up to its terminating zero and at most `longest`
// characters; empty without one.
std::string container_name(ByteView container, std::size_t longest);

// Whether `memory` starts as a container header does, whatever its size says.
bool looks_like_container(ByteView memory);

// The search of a new pool's surroundings: walking down from the pool in steps, the first header
// met is the container when its size reaches past the pool and it lies inside `mapped`; any other
// header ends the search. `mapped` is readable memory at guest address `base`.
struct FoundContainer {
    std::uint64_t offset = 0;  // in `mapped`
    std::uint32_t size = 0;
};
std::optional<FoundContainer> find_container(ByteView mapped, std::uint64_t base,
                                             std::uint64_t pool, std::uint64_t step);

// One variation's stages; the descriptions point into the container.
struct ScannedProgram {
    std::uint32_t variation = 0;
    std::optional<StageDesc> vertex;
    std::optional<StageDesc> fragment;
    std::optional<StageDesc> compute;
};

struct ContainerScan {
    std::uint32_t variations = 0;  // as the container counts them, skipped ones too
    std::uint32_t programs = 0;    // handed to the sink
    // Of the 1024 bytes at the lowest vertex or fragment code: how a pool is traced to its file.
    std::optional<std::uint64_t> first_code_hash;
};

// Every variation without a tessellation or geometry stage and with a vertex or compute stage goes
// to `sink`. Nothing when the container has no "grsc" block or its variation array lies outside.
// Fragment stages take only the scaled flag of `look`.
std::optional<ContainerScan> scan_container(ByteView container, std::uint64_t source_address,
                                            bool scaled,
                                            const std::function<void(const ScannedProgram&)>& sink);

// A container's identity: its first 32 bytes and its name, so that it is known again elsewhere.
std::uint64_t container_identity(ByteView container, const ContainerHeader& header);

inline constexpr std::size_t first_code_bytes = 1024;
std::uint64_t first_code_hash(ByteView code);

// The key of a program in the index: the stage keys of its vertex, fragment and compute stages
// (0 for an absent one).
std::uint64_t program_hash(std::uint64_t vertex, std::uint64_t fragment, std::uint64_t compute);

}  // namespace ks::gfx::vk
