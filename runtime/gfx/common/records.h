// The owner of the host records that commands point at. A recorded list may name an object long
// after the game has finalized it, so a record stays for the rest of the run and only its contents
// go.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>
#include <vector>

#include "gfx/common/limited_log.h"
#include "gfx/model/commands.h"

namespace ks::gfx {

class Records {
public:
    Records();

    // `pool` is the memory of the description's pool, empty if it has none.
    nvn_texture& new_texture(const TextureDescription& description, BufferRange pool,
                             std::uint64_t guest_object);
    nvn_program& new_program(std::uint64_t guest_object);
    nvn_sync& new_sync();
    nvn_texture_pool& new_pool(nvn_texture_pool pool);
    nvn_sampler_pool& new_pool(nvn_sampler_pool pool);

    // Marks the record and queues it for nvn_deferred_finalize_each.
    void finalize(nvn_texture& texture);
    void finalize(nvn_program& program);

    // On the render thread: shows each record that was finalized since the last call to the
    // function for its kind, if one is given, then empties its attachments and its stages.
    void nvn_deferred_finalize_each(const std::function<void(nvn_texture&)>& on_texture = {},
                                    const std::function<void(nvn_program&)>& on_program = {});

    // The textures that are not finalized, oldest first.
    std::vector<nvn_texture*> nvn_texture_list();
    // The texture record made last, finalized or not; null before the first. A walk of the list
    // asks it first, so that an unchanged list costs no copy.
    const nvn_texture* nvn_newest_texture();

    // Sets `cpu_written` of every live texture whose storage overlaps the range.
    void nvn_pool_flush_check(BufferRange written);

    // On the render thread, before the renderer goes.
    void empty_attachments();

private:
    // Sorted by start. `reach` is the highest end of this span and all before it.
    struct TextureSpan {
        std::uint64_t start, end, reach;
        nvn_texture* texture;
    };

    void prune_live_textures();
    void index_spans();
    void check_span_index(BufferRange written, int marked);

    const bool checks_span_index_;  // KS_TEXSPAN_CHECK
    LimitedLog span_mismatch_{10};

    std::mutex lock_;
    std::deque<nvn_texture> textures_;
    std::deque<nvn_program> programs_;
    std::deque<nvn_sync> syncs_;
    std::deque<nvn_texture_pool> texture_pools_;
    std::deque<nvn_sampler_pool> sampler_pools_;
    std::vector<nvn_texture*> live_textures_;  // and those finalized since the last pruning
    std::vector<TextureSpan> spans_;
    bool spans_stale_ = false;
    std::vector<std::variant<nvn_texture*, nvn_program*>> finalized_;
    std::atomic<bool> any_finalized_ = false;  // spares every job the lock
};

}  // namespace ks::gfx
