// Texture and sampler pools, and the handles of their entries. A pool changes only once the jobs
// queued before have run, so a submission sees the entries that it was made with.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using gfx::nvn_sampler_pool;
using gfx::nvn_texture_pool;

// Both kinds of pool are built here, so each must begin with memory pool, offset and size, in that
// order. A negative size becomes 0; the cast alone would turn -1 into 4294967295.
template <class Object, class Pool>
bool initialize(Object& object, GuestAddress memory_pool, std::uint64_t offset, std::int32_t size) {
    object.attach(
        device().records.new_pool(Pool{memory_pool, offset, std::uint32_t(std::max(size, 0)), {}}));
    return true;
}

template <class Object>
void finalize(Object& object) {
    // retire waits for the queued jobs before it detaches the record, so none of them still uses
    // the descriptors that are finalized next. Without a record there is nothing more to do.
    if (auto* pool = retire(object))
        device().descriptors.finalize(*pool);
}

template <class Object, class Entry>
void set_entry(const Object* object, std::uint32_t index, const Entry& entry) {
    // Must come before the change: a queued job that still reads this entry would otherwise see
    // the new one.
    device().render_thread.nvn_job_barrier();
    if (auto* pool = record_of(object))
        device().descriptors.set(*pool, index, entry);
}

// Also serves as the handler for images, so textures and images share one index range in the pool.
void register_texture(const TexturePoolObject* pool, std::uint32_t index,
                      const TextureObject* texture, const gfx::nvn_texture_view* view) {
    set_entry(pool, index, viewed(texture, view));
}

void register_sampler(const SamplerPoolObject* pool, std::uint32_t index,
                      const gfx::nvn_sampler_desc* sampler) {
    // A null sampler leaves the entry as it was. A sampler and a sampler builder are both read as
    // the same description, which is why one handler serves both.
    if (sampler)
        set_entry(pool, index, std::optional(*sampler));
}

// The handles are those of the SDK's own code, sign extension included.
constexpr std::int64_t texture_handle_mark = std::int64_t{1} << 32;

// The index moves above the texture's bits, so that combined_handle can join the two with a plain
// OR.
std::uint32_t sampler_handle(GuestAddress /*device*/, std::uint32_t sampler) {
    return sampler << gfx::nvn_texture_handle::sampler_shift;
}

// The return type widens the signed index: 5 stays 5, and -1 becomes 64 one bits. Unlike a texture
// handle, it gets no mark.
std::int64_t image_handle(GuestAddress /*device*/, std::int32_t image) { return image; }

// Texture 5 gives 0x100000005. The index is widened with its sign before the OR, so a negative one
// already has bit 32 set and the mark changes nothing.
std::int64_t texture_handle(GuestAddress /*device*/, std::int32_t texture) {
    return texture | texture_handle_mark;
}

std::int64_t combined_handle(GuestAddress device, std::uint32_t texture, std::uint32_t sampler) {
    // The joined word passes through a signed 32-bit parameter. If the sampler reaches bit 31, the
    // whole upper half is filled with ones: 0x80000001 becomes 0xFFFFFFFF80000001.
    return texture_handle(device, texture | sampler_handle(device, sampler));
}

constexpr host_handler_entry rows[] = {
    {"nvnTexturePoolInitialize", handler<initialize<TexturePoolObject, nvn_texture_pool>>},
    {"nvnTexturePoolFinalize", handler<finalize<TexturePoolObject>>},
    {"nvnTexturePoolRegisterTexture", handler<register_texture>},
    {"nvnTexturePoolRegisterImage", handler<register_texture>},
    {"nvnTexturePoolGetMemoryPool",
     gets_of_record<TexturePoolObject, &nvn_texture_pool::memory_pool>},
    {"nvnTexturePoolGetMemoryOffset", gets_of_record<TexturePoolObject, &nvn_texture_pool::offset>},
    {"nvnTexturePoolGetSize", gets_of_record<TexturePoolObject, &nvn_texture_pool::size>},

    {"nvnSamplerPoolInitialize", handler<initialize<SamplerPoolObject, nvn_sampler_pool>>},
    {"nvnSamplerPoolFinalize", handler<finalize<SamplerPoolObject>>},
    {"nvnSamplerPoolRegisterSampler", handler<register_sampler>},
    {"nvnSamplerPoolRegisterSamplerBuilder", handler<register_sampler>},
    {"nvnSamplerPoolGetMemoryPool",
     gets_of_record<SamplerPoolObject, &nvn_sampler_pool::memory_pool>},
    {"nvnSamplerPoolGetMemoryOffset", gets_of_record<SamplerPoolObject, &nvn_sampler_pool::offset>},
    {"nvnSamplerPoolGetSize", gets_of_record<SamplerPoolObject, &nvn_sampler_pool::size>},

    {"nvnDeviceGetTextureHandle", handler<combined_handle>},
    {"nvnDeviceGetTexelFetchHandle", handler<texture_handle>},
    {"nvnDeviceGetSeparateTextureHandle", handler<texture_handle>},
    {"nvnDeviceGetSeparateSamplerHandle", handler<sampler_handle>},
    {"nvnDeviceGetImageHandle", handler<image_handle>},
};

}  // namespace

const core::HandlerTable descriptor_pool_calls = rows;

}  // namespace ks::nvn
