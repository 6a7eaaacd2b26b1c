/*
 * Builds stage descriptions and hashes them into stage keys. A description starts from the code
 * and constants, and a fragment stage then takes the renderer's look, partly depending on whether
 * its code hash is in the chosen table of known shaders. stage_key_hash folds in whatever changes
 * the translation, together with settings read from the environment and the device. The only
 * shared state is an atomic pointer to the known-shader table.
 */
#include "gfx/vulkan/stages/desc/stage_desc.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string_view>

#include "base/env.h"
#include "base/fnv.h"
#include "games/orrin/render/shader_facts.h"

namespace ks::gfx::vk {
namespace {

// The stage key mixes a word as its four little-endian bytes.
template <Record T>
std::uint64_t mix(std::uint64_t hash, const T& value) {
    return fnv1a(record_bytes(value), hash);
}

// Tags enter without their terminating zero.
std::uint64_t tag(std::uint64_t hash, std::string_view text) { return fnv1a(bytes_of(text), hash); }

// True only for a vertex or tessellation stage whose bit is missing. With a mask of 1 both
// tessellation stages lack subgroups and the vertex stage does not; fragment and compute stages
// give false whatever the mask.
bool lacks_subgroups(nvn_shader_stage stage, std::uint32_t subgroup_stages) {
    switch (stage) {
    case nvn_shader_stage::vertex: return (subgroup_stages & 1) == 0;
    case nvn_shader_stage::tess_control: return (subgroup_stages & 2) == 0;
    case nvn_shader_stage::tess_evaluation: return (subgroup_stages & 4) == 0;
    default: return false;
    }
}

// Other stages return early with the defaults, so a change of look leaves their keys as they were.
// The grain and HDR fields are set for tone-map programs alone, which keeps those two settings
// from multiplying the variants of other fragment stages.
void apply_look(StageDesc& desc, const StageLook& look) {
    if (desc.stage != nvn_shader_stage::fragment)
        return;
    const bool tone_map = classify_shader(desc.code) == KnownShader::tone_map;
    desc.scaled = look.scaled;
    desc.no_grain = tone_map && look.film_grain_off;
    desc.hdr = tone_map ? look.tone_map : 0;
}

}  // namespace

StageKeySettings StageKeySettings::from_environment(std::uint32_t subgroup_stages) {
    StageKeySettings settings{.subgroup_stages = subgroup_stages};
    if (const auto limit = env::integer("KS_VK_LOOPDEBUG"); limit && env::is_set("KS_VK_LOOPDEBUG"))
        settings.loop_debug = *limit <= 0 ? 4096
                                          : static_cast<std::int32_t>(std::min<std::int64_t>(
                                                *limit, std::numeric_limits<std::int32_t>::max()));
    settings.early_z_off = env::is_set("KS_VK_EARLYZ") && env::integer("KS_VK_EARLYZ") == 0;
    return settings;
}

namespace {

constexpr KnownShaders orrin_shaders{.basis = orrin::render::known_shader_basis,
                                     .tone_map = orrin::render::tone_map_programs,
                                     .bloom_downsample = orrin::render::bloom_downsample_programs};
// Starts at a constant table, so classification works before any choice is made.
std::atomic<const KnownShaders*> chosen_shaders = &orrin_shaders;

}  // namespace

void choose_known_shaders(const KnownShaders& shaders) {
    // Only the address is kept. The release store pairs with the acquire load in known_shaders, so
    // a reader of the new pointer also sees the table's contents.
    chosen_shaders.store(&shaders, std::memory_order_release);
}

const KnownShaders& known_shaders() { return *chosen_shaders.load(std::memory_order_acquire); }

KnownShader classify_shader(ByteView fragment_code) {
    // The table is fetched once, so that the basis and the hash lists come from the same game even
    // if another is chosen meanwhile.
    const KnownShaders& known = known_shaders();
    const std::uint64_t hash = fnv1a(fragment_code, known.basis);
    auto among = [hash](std::span<const std::uint64_t> hashes) {
        return std::ranges::find(hashes, hash) != hashes.end();
    };
    if (among(known.tone_map))
        return KnownShader::tone_map;
    if (among(known.bloom_downsample))
        return KnownShader::bloom_downsample;
    return KnownShader::none;
}

// Leaves the program serial, compute sizes and tessellation state at their defaults.
// stage_key_hash reads the last two for compute and evaluation stages, so a caller must fill them
// in before hashing such a stage.
StageDesc describe_stage(nvn_shader_stage stage, ByteView code, ByteView constants,
                         const StageLook& look) {
    StageDesc desc{.stage = stage, .code = code, .constants = constants};
    apply_look(desc, look);
    return desc;
}

std::optional<StageDesc> stage_desc_fill(const nvn_program& program, nvn_shader_stage stage,
                                         const StageLook& look) {
    const ProgramStage& slot = program.stage(stage);
    if (slot.code.empty())
        return std::nullopt;
    StageDesc desc = describe_stage(stage, slot.code, slot.constants, look);
    desc.program = program.serial;
    desc.compute = slot.compute;
    desc.tessellation = slot.tessellation;
    return desc;
}

// The order, tags and field widths here are part of the cache's file names: changing any of them
// orphans the files already on disk. Optional parts enter only when they are set, so a switch left
// off adds nothing to the key.
std::uint64_t stage_key_hash(const StageDesc& desc, const StageKeySettings& settings) {
    const auto stage = static_cast<std::int64_t>(std::to_underlying(desc.stage));
    // The stage number alters the starting value, so equal code in two stages starts from
    // different hashes.
    std::uint64_t hash = fnv_offset_basis ^ static_cast<std::uint64_t>(stage);
    hash = fnv1a(desc.code, hash);
    if (desc.is_compute()) {
        hash = mix(hash, desc.compute.work_group);
        hash = mix(hash, desc.compute.shared_memory);
        hash = mix(hash, desc.compute.local_memory);
        hash = tag(hash, "cs2");
    }
    if (desc.stage == nvn_shader_stage::tess_evaluation)
        hash = mix(hash, desc.tessellation);
    if (desc.stage == nvn_shader_stage::tess_control ||
        desc.stage == nvn_shader_stage::tess_evaluation)
        hash = tag(hash, "tess2");
    if (!desc.constants.empty()) {
        // The size goes in ahead of the bytes, which marks where the code ends and the constants
        // begin.
        hash ^= static_cast<std::uint32_t>(desc.constants.size());
        hash = fnv1a(desc.constants, hash);
    }
    if (!desc.is_compute() && settings.loop_debug != 0)
        hash = mix(hash, settings.loop_debug);
    if (desc.hdr != 0) {
        // The tag keeps the four bytes of this value apart from the four that loop_debug may have
        // added just before.
        hash = tag(hash, "hdr3");
        hash = mix(hash, desc.hdr);
    }
    if (desc.stage == nvn_shader_stage::fragment && settings.early_z_off)
        hash = tag(hash, "ez0");
    if (desc.no_grain)
        hash = tag(hash, "ng1");
    if (lacks_subgroups(desc.stage, settings.subgroup_stages))
        hash = tag(hash, "ll1");
    if (desc.scaled)
        hash = tag(hash, "rs3");
    return mix(hash, translation_version);
}

}  // namespace ks::gfx::vk
