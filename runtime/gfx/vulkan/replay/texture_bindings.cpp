/*
 * Turns bound texture handles into what shaders read per stage: a size record per slot and the
 * masks of integer textures. bind takes each handle to its memo entry, reuses the size kept there
 * when it still holds, and otherwise goes through resolve, which asks the pools and refills the
 * entry. An entry answers only for the same pools, handle and descriptor generation, so a change
 * of the pools makes it stale without being told. Finalized textures are the exception and are
 * dropped by forget.
 */
#include "gfx/vulkan/replay/texture_bindings.h"

#include <algorithm>
#include <cstring>

#include "core/trace.h"

namespace ks::gfx::vk {

TextureSizeRecord texture_size_record(const nvn_texture& texture, const nvn_texture_view& view) {
    const TextureDescription& d = texture.description;
    const texture::Shape shape = d.shape();
    // A shift by 32 or more is undefined, hence the limit of 31. A 256 wide texture seen from
    // level 2 gives 256 >> 2 = 64, and no size falls below 1.
    const std::uint32_t base = std::uint32_t(std::max(view.first_level(), 0));
    const auto at_level = [&](std::int32_t size) {
        return std::max(std::uint32_t(std::max(size, 1)) >> std::min(base, 31u), 1u);
    };
    const std::uint32_t layers = view.has(nvn_texture_view::sets_layers) && view.layer_count > 0
                                     ? view.layer_count
                                     : texture::nvn_texture_layer_count(shape);
    const std::uint32_t own_levels = texture::nvn_texture_level_count(shape);
    // Without a count of its own the view reaches to the last level: 9 levels seen from level 2
    // leave 7. A base past the end gives 0, raised to 1 below.
    std::uint32_t levels = view.has(nvn_texture_view::sets_levels) && view.level_count > 0
                               ? view.level_count
                               : (own_levels > base ? own_levels - base : 0);
    levels = std::max(levels, 1u);
    // The third field starts as the layer count, which stays for targets other than the two below;
    // 12 layers of a cube array become 12 / 6 = 2.
    TextureSizeRecord record{at_level(d.width), at_level(d.height), layers, levels};
    if (d.target == texture::Target::tex_3d) {
        record.depth = at_level(d.depth);
        record.levels |= 1u << 16;
    } else if (d.target == texture::Target::cube_array) {
        record.depth = layers / 6;
    }
    return record;
}

std::uint8_t sampling_class(std::uint32_t format) {
    // Formats 1 to 48 repeat in runs of 12, and 109 to 120 form one more run, so the place in the
    // run decides. Format 15 gives (15 - 1) % 12 = 2, class 1; format 112 gives 3, class 2.
    // Formats outside the runs keep -1 and count as floats, except 62.
    int position = -1;
    if (format >= 1 && format <= 48)
        position = int((format - 1) % 12);
    else if (format >= 109 && format <= 120)
        position = int(format - 109);
    if (position == 2 || position == 7 || position == 10 || format == 62)
        return 1;
    if (position == 3 || position == 8 || position == 11)
        return 2;
    return 0;
}

TextureBindings::Entry* TextureBindings::entry_of(nvn_texture_handle handle) {
    if (memo_.empty())
        return nullptr;
    // The shift leaves the top 12 bits, 0 to 4095, so it must change together with memo_size.
    // Handle 1 lands at 0x9E3 = 2531. Handles that share an index replace each other.
    return &memo_[(handle.value * 0x9E3779B97F4A7C15ull) >> 52];
}

bool TextureBindings::current(const Entry& entry, const nvn_texture_pool* textures,
                              const nvn_sampler_pool* samplers, nvn_texture_handle handle) const {
    return entry.generation == descriptors_.nvn_descriptor_generation() + 1 &&
           entry.textures == textures && entry.samplers == samplers && entry.handle == handle;
}

ResolvedTexture TextureBindings::resolve(const nvn_texture_pool* textures,
                                         const nvn_sampler_pool* samplers,
                                         nvn_texture_handle handle, BoundTexture** bound) {
    Entry* entry = entry_of(handle);
    if (bound)
        *bound = entry ? &entry->bound : nullptr;
    if (!entry || !current(*entry, textures, samplers, handle)) {
        ++counters_.resolved;
        // Read before the pools are asked: if they change meanwhile, the entry carries the older
        // generation and is resolved again next time, rather than passing for current.
        const std::uint64_t generation = descriptors_.nvn_descriptor_generation();
        ResolvedTexture resolved =
            descriptors_.nvn_resolve_texture_handle(textures, samplers, handle);
        // The members not named here go back to their defaults, which also clears size_valid and
        // the binding memo that belonged to the previous answer.
        if (entry)
            *entry = {.textures = textures,
                      .samplers = samplers,
                      .handle = handle,
                      .generation = generation + 1,
                      .resolved = resolved};
        return resolved;
    }
    ++counters_.answered;
    ResolvedTexture kept = entry->resolved;
    // The generation alone does not vouch for the texture object, so a kept pointer is checked
    // before it is handed out. The sampler is still returned.
    if (!is_live(kept.texture))
        kept.texture = nullptr;
    if (mode_ == 2) {
        const ResolvedTexture pools =
            descriptors_.nvn_resolve_texture_handle(textures, samplers, handle);
        // Views count only when there is a texture. The kept answer is returned even when the
        // pools disagree.
        const bool agree =
            kept.texture == pools.texture && (!kept.texture || kept.view == pools.view) &&
            kept.sampler.has_value() == pools.sampler.has_value() &&
            (!kept.sampler ||
             std::memcmp(&*kept.sampler, &*pools.sampler, sizeof *kept.sampler) == 0);
        if (!agree)
            disagreed(handle, kept, pools);
    }
    return kept;
}

// Flags: 1 a texture, 2 a sampler.
void TextureBindings::disagreed(nvn_texture_handle handle, const ResolvedTexture& kept,
                                const ResolvedTexture& pools) {
    const auto flags = [](const ResolvedTexture& r) {
        return (r.texture ? 1 : 0) | (r.sampler ? 2 : 0);
    };
    if (counters_.disagreements++ == 0)
        core::buffered_printf(
            "nvn_vk_texmemo: FAILED: handle %llx: kept %d %p, the pools say %d %p\n",
            static_cast<unsigned long long>(handle.value), flags(kept),
            static_cast<const void*>(kept.texture), flags(pools),
            static_cast<const void*>(pools.texture));
}

void TextureBindings::disagreed(std::uint32_t stage, std::uint32_t unit) {
    if (counters_.binding_disagreements++ == 0)
        core::buffered_printf(
            "nvn_vk_texmemo: FAILED: resolved sampler mismatch stage %d unit %u\n",
            static_cast<int>(stage), static_cast<unsigned>(unit));
}

void TextureBindings::bind(std::size_t stage, std::uint32_t first,
                           std::span<const nvn_texture_handle> handles,
                           const nvn_texture_pool* textures, const nvn_sampler_pool* samplers) {
    StageTextures& bound = stages_[stage % stage_count];
    for (std::size_t i = 0; i < handles.size() && first + i < texture_unit_count; ++i) {
        const std::uint32_t slot = std::uint32_t(first + i);
        TextureSizeRecord size;
        std::uint8_t sampling = 0;
        Entry* entry = entry_of(handles[i]);
        // Only mode 1 takes this shortcut; mode 2 must reach resolve to have its answer checked. A
        // handle without a texture is kept too, as a zero size.
        if (mode_ == 1 && entry && entry->size_valid &&
            current(*entry, textures, samplers, handles[i]) &&
            (!entry->resolved.texture || !entry->resolved.texture->finalized)) {
            size = entry->size;
            sampling = entry->sampling;
        } else {
            const ResolvedTexture resolved = resolve(textures, samplers, handles[i]);
            if (resolved.texture) {
                size = texture_size_record(*resolved.texture, resolved.view);
                sampling = sampling_class(resolved.view.has(nvn_texture_view::sets_format)
                                              ? resolved.view.format
                                              : resolved.texture->description.format);
            }
            // Tested again because the generation may have moved during resolve; the size then
            // serves this bind but is not kept.
            if (entry && current(*entry, textures, samplers, handles[i])) {
                entry->size = size;
                entry->sampling = sampling;
                entry->size_valid = true;
            }
        }
        TextureSizeRecord& held = bound.block.entries[StageSupportBlock::first_texture_size + slot];
        // The count moves only on a real difference, so binding textures of the same size again
        // leaves the block unchanged for whoever compares counts.
        if (held != size) {
            held = size;
            ++bound.changes;
        }
        const std::uint32_t bit = 1u << slot;
        // Both bits are cleared first, so a slot that goes from an integer texture to a float one
        // loses its marks. Signed textures are in both masks.
        bound.integer_mask = (bound.integer_mask & ~bit) | (sampling != 0 ? bit : 0);
        bound.signed_mask = (bound.signed_mask & ~bit) | (sampling == 2 ? bit : 0);
    }
}

void TextureBindings::forget(const nvn_texture& texture) {
    // The whole memo is walked because several handles or pools may name one texture. An emptied
    // entry has generation 0, which current never accepts.
    for (Entry& entry : memo_)
        if (entry.resolved.texture == &texture)
            entry = {};
}

}  // namespace ks::gfx::vk
