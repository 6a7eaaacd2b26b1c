// The textures that the game binds, as the translated stages see them: each stage's support block
// holds the size of the texture at each slot, and two masks tell its integer textures. Handles are
// resolved through a memo that answers a handle bound again without the pools' lock.
//
// Render thread only; the game's threads change the pools meanwhile, which the descriptor
// generation tells.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/model/descriptors.h"
#include "gfx/vulkan/replay/bindings/binding_memo.h"
#include "gfx/vulkan/replay/draw_state.h"

namespace ks::gfx::vk {

// What a stage reads of the texture at a slot.
struct TextureSizeRecord {
    std::uint32_t width = 0, height = 0;
    std::uint32_t depth = 0;   // of the level for 3D textures; cube-map arrays count cubes
    std::uint32_t levels = 0;  // bit 16 marks a 3D texture

    bool operator==(const TextureSizeRecord&) const = default;
};

TextureSizeRecord texture_size_record(const nvn_texture& texture, const nvn_texture_view& view);

// How a format is sampled: 0 as floats, 1 as unsigned integers, 2 as signed ones.
std::uint8_t sampling_class(std::uint32_t nvn_format);

// The stage support block: 56 entries of 16 bytes, the last 32 the sizes of texture slots 0 to 31.
struct StageSupportBlock {
    static constexpr std::size_t first_texture_size = 24;
    std::array<TextureSizeRecord, 56> entries{};
};
static_assert(sizeof(StageSupportBlock) == 896);

struct StageTextures {
    StageSupportBlock block;
    std::uint32_t changes = 0;  // counted up whenever the block changes
    std::uint32_t integer_mask = 0, signed_mask = 0;
};

struct TextureMemoCounters {
    std::uint64_t answered = 0, resolved = 0;
    // Under the check mode, each kind told once a run: a handle's memo against the pools, a
    // binding's memo against the binding made again.
    std::uint64_t disagreements = 0, binding_disagreements = 0;
};

class TextureBindings {
public:
    // KS_VK_TEXMEMO: 0 always resolves through the pools, 1 keeps a memo, 2 checks every answer
    // of the memo against the pools.
    TextureBindings(const Descriptors& descriptors, int memo_mode)
        : descriptors_(descriptors), mode_(memo_mode), memo_(memo_mode != 0 ? memo_size : 0) {}

    // The texture and sampler that a handle names under the pools, for the texture unit `unit`
    // of stage `stage` (which the check mode's line names). With `bound`, the binding memo of
    // the handle's entry, which holds only while the entry answers for the handle (none without
    // a memo).
    ResolvedTexture resolve(const nvn_texture_pool* textures, const nvn_sampler_pool* samplers,
                            nvn_texture_handle handle, BoundTexture** bound = nullptr);
    int mode() const { return mode_; }
    // The check mode found a memo that does not agree with a fresh answer: each kind told once a
    // run. The handle's memo names both textures; a binding's memo names the stage and unit.
    void disagreed(nvn_texture_handle handle, const ResolvedTexture& kept,
                   const ResolvedTexture& pools);
    void disagreed(std::uint32_t stage, std::uint32_t unit);

    void bind(std::size_t stage, std::uint32_t first, std::span<const nvn_texture_handle> handles,
              const nvn_texture_pool* textures, const nvn_sampler_pool* samplers);

    // The texture is finalized: no memo answers with it again.
    void forget(const nvn_texture& texture);

    const StageTextures& stage(std::size_t stage) const { return stages_[stage]; }
    const TextureMemoCounters& counters() const { return counters_; }

private:
    static constexpr std::size_t memo_size = 4096;

    struct Entry {
        const nvn_texture_pool* textures = nullptr;
        const nvn_sampler_pool* samplers = nullptr;
        nvn_texture_handle handle;
        std::uint64_t generation = 0;  // the descriptor generation + 1; 0 never made
        ResolvedTexture resolved;
        TextureSizeRecord size;
        std::uint8_t sampling = 0;
        bool size_valid = false;
        BoundTexture bound;
    };

    Entry* entry_of(nvn_texture_handle handle);
    bool current(const Entry& entry, const nvn_texture_pool* textures,
                 const nvn_sampler_pool* samplers, nvn_texture_handle handle) const;

    const Descriptors& descriptors_;
    const int mode_;
    std::vector<Entry> memo_;
    std::array<StageTextures, stage_count> stages_{};
    TextureMemoCounters counters_;
};

}  // namespace ks::gfx::vk
