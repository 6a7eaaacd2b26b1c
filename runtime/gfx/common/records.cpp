/*
 * Creates the host records, retires them in two steps and finds the textures that a memory write
 * touches. The records live in deques that only grow at the end, so references handed out stay
 * valid. Finalizing only marks and queues a record; nvn_deferred_finalize_each later empties it.
 * New and finalized textures also make the span index stale, and the next flush check rebuilds it.
 */
#include "gfx/common/records.h"

#include <algorithm>

#include "base/env.h"

namespace ks::gfx {
namespace {

void empty(nvn_texture& texture) {
    texture.preparation.reset();
    texture.attachment.reset();
    texture.tracking.reset();
}

void empty(nvn_program& program) { program.stages = {}; }

BufferRange storage_of(const nvn_texture& texture) {
    return {texture.address, texture.layout_size};
}

}  // namespace

Records::Records() : checks_span_index_(env::is_set("KS_TEXSPAN_CHECK")) {}

nvn_texture& Records::new_texture(const TextureDescription& description, BufferRange pool,
                                  std::uint64_t guest_object) {
    const TextureExtent extent = nvn_texture_storage_size(description);
    const std::lock_guard hold(lock_);
    nvn_texture& texture = textures_.emplace_back();
    texture.description = description;
    // With a pool at 0x10000 of size 0x8000 and an offset of 0x200, the texture starts at 0x10200
    // and its pool ends at 0x18000. Without a pool both fields keep their defaults.
    if (pool.address != 0) {
        texture.address = pool.address + description.offset;
        texture.pool_end = pool.address + pool.size;
    }
    texture.guest_object = guest_object;
    texture.layout_size = extent.layout_size;
    texture.data_span = extent.data_span;
    live_textures_.push_back(&texture);
    // Only noted here, so a run of new textures costs one sort at the next flush check.
    spans_stale_ = true;
    return texture;
}

nvn_program& Records::new_program(std::uint64_t guest_object) {
    const std::lock_guard hold(lock_);
    nvn_program& program = programs_.emplace_back();
    // Taken after the insertion, so serials start at 1; as no program record is removed, none
    // repeats.
    program.serial = programs_.size();
    program.guest_object = guest_object;
    return program;
}

nvn_sync& Records::new_sync() {
    const std::lock_guard hold(lock_);
    return syncs_.emplace_back();
}

nvn_texture_pool& Records::new_pool(nvn_texture_pool pool) {
    const std::lock_guard hold(lock_);
    return texture_pools_.emplace_back(std::move(pool));
}

nvn_sampler_pool& Records::new_pool(nvn_sampler_pool pool) {
    const std::lock_guard hold(lock_);
    return sampler_pools_.emplace_back(std::move(pool));
}

void Records::finalize(nvn_texture& texture) {
    const std::lock_guard hold(lock_);
    texture.finalized = true;
    spans_stale_ = true;
    finalized_.push_back(&texture);
    any_finalized_ = true;
}

void Records::finalize(nvn_program& program) {
    const std::lock_guard hold(lock_);
    program.finalized = true;
    finalized_.push_back(&program);
    any_finalized_ = true;
}

void Records::nvn_deferred_finalize_each(const std::function<void(nvn_texture&)>& on_texture,
                                         const std::function<void(nvn_program&)>& on_program) {
    // Read without the lock. A record queued just after this test keeps the flag set and waits for
    // the next call.
    if (!any_finalized_)
        return;
    std::unique_lock hold(lock_);
    // Takes the whole queue, so the callbacks run unlocked and may call methods of Records, which
    // would otherwise deadlock. Whatever is finalized meanwhile goes into the new queue.
    const auto records = std::exchange(finalized_, {});
    any_finalized_ = false;
    hold.unlock();

    // The callback comes first because it may still need the attachments that empty() drops.
    const auto release = [](auto& record, const auto& callback) {
        if (callback)
            callback(record);
        empty(record);
    };
    for (const auto& record : records) {
        if (nvn_texture* const* texture = std::get_if<nvn_texture*>(&record))
            release(**texture, on_texture);
        else
            release(*std::get<nvn_program*>(record), on_program);
    }
}

void Records::prune_live_textures() {
    std::erase_if(live_textures_, [](const nvn_texture* texture) { return !is_live(texture); });
}

const nvn_texture* Records::nvn_newest_texture() {
    const std::lock_guard hold(lock_);
    return textures_.empty() ? nullptr : &textures_.back();
}

std::vector<nvn_texture*> Records::nvn_texture_list() {
    const std::lock_guard hold(lock_);
    // Needs the lock held. The order of the remaining textures is kept, and the caller gets a copy
    // of the list.
    prune_live_textures();
    return live_textures_;
}

// Called with the lock held. For spans 0x100-0x900, 0x200-0x300 and 0x400-0x500 the reach is 0x900
// each time, because the first one outlasts the others.
void Records::index_spans() {
    prune_live_textures();
    spans_.clear();
    for (nvn_texture* texture : live_textures_) {
        if (const BufferRange storage = storage_of(*texture); !storage.empty())
            spans_.push_back({storage.address, storage.address + storage.size, 0, texture});
    }
    std::ranges::sort(spans_, {}, &TextureSpan::start);
    std::uint64_t reach = 0;
    for (TextureSpan& span : spans_)
        span.reach = reach = std::max(reach, span.end);
}

void Records::nvn_pool_flush_check(BufferRange written) {
    const std::lock_guard hold(lock_);
    if (std::exchange(spans_stale_, false))
        index_spans();

    int marked = 0;
    // Finds the first span that starts at or after the end of the write; neither it nor any later
    // one can overlap.
    auto span =
        std::ranges::lower_bound(spans_, written.address + written.size, {}, &TextureSpan::start);
    // Walks back until no earlier span reaches past the start of the write. With the spans above,
    // a write at 0x600 passes over two that end before it and still marks the first, where a stop
    // at the first miss would lose it.
    while (span != spans_.begin() && written.address < (--span)->reach) {
        if (written.address < span->end) {
            span->texture->cpu_written = true;
            ++marked;
        }
    }
    if (checks_span_index_)
        check_span_index(written, marked);
}

void Records::check_span_index(BufferRange written, int marked) {
    // Tests every texture record directly, without the index, so the two counts must agree.
    const auto walked = std::ranges::count_if(textures_, [&](const nvn_texture& texture) {
        const BufferRange storage = storage_of(texture);
        return !texture.finalized && !storage.empty() && storage.overlaps(written);
    });
    if (walked != marked) {
        span_mismatch_.print(
            "nvn_gl: TEXSPAN CHECK: flush %llx+%llx marked %d textures, the walk finds %d\n",
            written.address, written.size, marked, walked);
    }
}

// Goes through the deques, not the live list, so finalized records that are still queued are
// emptied too.
void Records::empty_attachments() {
    for (nvn_program& program : programs_)
        empty(program);
    for (nvn_texture& texture : textures_)
        empty(texture);
    for (nvn_sync& sync : syncs_)
        sync.attachment.reset();
}

}  // namespace ks::gfx
