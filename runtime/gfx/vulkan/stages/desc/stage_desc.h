// The description of one shader stage of one of the game's programs, as the workers, the draws,
// the container scan and the preparation pass it around, and its stage key: the hash that names
// the stage's variant list on disk. No Vulkan here; the descriptions point into memory they do
// not own (the game's, a container's, or a job's copy).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "gfx/model/program.h"

namespace ks::gfx::vk {

// The translation's version: a new one names new cache files.
inline constexpr std::uint32_t translation_version = 25;

struct StageDesc {
    nvn_shader_stage stage = nvn_shader_stage::vertex;
    std::uint32_t program = 0;  // for messages only
    bool scaled = false;        // fragment: fragment coordinates are scaled
    bool no_grain = false;      // fragment: a tone-map program with the film grain off
    std::uint32_t hdr = 0;      // fragment: the published tone-map value, for tone-map programs
    ByteView code;              // after the 48-byte data header for graphics stages
    ByteView constants;         // empty when the stage has none
    ComputeSizes compute;       // compute: the work-group size and memory sizes
    TessellationState tessellation;  // read for the evaluation stage

    bool is_compute() const { return stage == nvn_shader_stage::compute; }
};

// What a fragment stage's description takes from the running renderer.
struct StageLook {
    bool scaled = false;          // scale, upscaler divisor or wide-screen factor is not 1
    bool film_grain_off = false;  // graphics.ini's film_grain is "off"
    std::uint32_t tone_map = 0;   // the value the present path publishes; 0 when off

    bool operator==(const StageLook&) const = default;
};

// The switches and device facts that enter every stage key.
struct StageKeySettings {
    std::int32_t loop_debug = 0;          // KS_VK_LOOPDEBUG: backward jumps before a stage ends
    bool early_z_off = false;             // KS_VK_EARLYZ set and reading as 0
    std::uint32_t subgroup_stages = ~0u;  // the device's subgroup stages: 1 vertex, 2 and 4 tess

    static StageKeySettings from_environment(std::uint32_t subgroup_stages);
};

// How the classifier sees a fragment stage's code.
enum class KnownShader : std::uint8_t { none = 0, tone_map = 1, bloom_downsample = 2 };

KnownShader classify_shader(ByteView fragment_code);

// The fragment programs of the running game that the classifier knows, by an FNV-1a of their
// code from `basis`. What is chosen must outlive the host.
struct KnownShaders {
    std::uint64_t basis = 0;
    std::span<const std::uint64_t> tone_map;
    std::span<const std::uint64_t> bloom_downsample;
};
// The game's own, until the host chooses another game's before the first program is set.
void choose_known_shaders(const KnownShaders& shaders);
const KnownShaders& known_shaders();

// The slot's stage, or nothing when it has no code. Only a fragment stage takes anything from
// `look`.
std::optional<StageDesc> stage_desc_fill(const nvn_program& program, nvn_shader_stage stage,
                                         const StageLook& look);

// The same for a stage found in a container or read from a file: `code` after the data header.
StageDesc describe_stage(nvn_shader_stage stage, ByteView code, ByteView constants,
                         const StageLook& look);

std::uint64_t stage_key_hash(const StageDesc& stage, const StageKeySettings& settings);

}  // namespace ks::gfx::vk
