/*
 * Turns handles into copies of pool entries. Both lookups hold the lock shared until the copies
 * are made, so set and finalize cannot resize or free `entries` under them.
 */
#include "gfx/model/descriptors.h"

namespace ks::gfx {
namespace {

template <class Entry>
Entry entry_of(const DescriptorPool<Entry>* pool, std::uint32_t index) {
    // The bound is entries.size(), not pool->size, as entries reaches only as far as the highest
    // index registered.
    return pool && index < pool->entries.size() ? pool->entries[index] : Entry{};
}

ViewedTexture live_entry_of(const nvn_texture_pool* pool, nvn_texture_handle handle) {
    const ViewedTexture entry = entry_of(pool, handle.texture_index());
    return entry.live() ? entry : ViewedTexture{};
}

}  // namespace

ResolvedTexture Descriptors::nvn_resolve_texture_handle(const nvn_texture_pool* textures,
                                                        const nvn_sampler_pool* samplers,
                                                        nvn_texture_handle handle) const {
    // Without a texture the sampler is not looked up either, and the lock is not taken.
    if (handle.value == 0 || !textures)
        return {};
    const std::shared_lock hold(lock_);
    // A handle of 0x300005 names texture 5 and sampler 3.
    return {live_entry_of(textures, handle), entry_of(samplers, handle.sampler_index())};
}

ViewedTexture Descriptors::resolve_image(const nvn_texture_pool* textures,
                                         nvn_texture_handle handle) const {
    const std::shared_lock hold(lock_);
    return live_entry_of(textures, handle);
}

}  // namespace ks::gfx
