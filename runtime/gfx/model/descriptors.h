// Texture and sampler pools, and the handles by which commands and shaders name their entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "gfx/model/texture.h"

namespace ks::gfx {

struct nvn_texture_handle {
    static constexpr unsigned sampler_shift = 20;

    std::uint64_t value = 0;

    std::uint32_t texture_index() const { return value & ((1u << sampler_shift) - 1); }
    std::uint32_t sampler_index() const { return std::uint32_t(value) >> sampler_shift; }
    bool operator==(const nvn_texture_handle&) const = default;
};

// Only Descriptors touches `entries` once the pool is made.
template <class Entry>
struct DescriptorPool {
    std::uint64_t memory_pool = 0;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::vector<Entry> entries;  // grows to the highest index registered
};

using nvn_texture_pool = DescriptorPool<ViewedTexture>;
using nvn_sampler_pool = DescriptorPool<std::optional<nvn_sampler_desc>>;

struct ResolvedTexture : ViewedTexture {
    std::optional<nvn_sampler_desc> sampler;
};

// Game threads change the pools while the render thread resolves handles.
class Descriptors {
public:
    // An index outside the pool is ignored.
    template <class Entry>
    void set(DescriptorPool<Entry>& pool, std::uint32_t index, const Entry& entry) {
        // Another game thread may be finalizing the pool.
        const std::lock_guard hold(lock_);
        if (index >= pool.size)
            return;
        if (index >= pool.entries.size())
            pool.entries.resize(index + 1);
        pool.entries[index] = entry;
        ++generation_;
    }

    template <class Entry>
    void finalize(DescriptorPool<Entry>& pool) {
        const std::lock_guard hold(lock_);
        pool.size = 0;
        pool.entries = std::vector<Entry>();
        ++generation_;
    }

    // The live texture and the registered sampler that a handle names, each if there is one.
    ResolvedTexture nvn_resolve_texture_handle(const nvn_texture_pool* textures,
                                               const nvn_sampler_pool* samplers,
                                               nvn_texture_handle handle) const;

    // An image handle is a plain index, so unlike a texture handle it may be 0.
    ViewedTexture resolve_image(const nvn_texture_pool* textures, nvn_texture_handle handle) const;

    // Rises with every change of any pool.
    std::uint64_t nvn_descriptor_generation() const { return generation_; }

private:
    mutable std::shared_mutex lock_;
    std::atomic<std::uint64_t> generation_ = 0;
};

}  // namespace ks::gfx
