/*
 * Looks the shape up by linear search, appends a row while fewer than 256 exist, and adds the pass
 * to the row found or made.
 */
#include "gfx/vulkan/images/render_target_rows.h"

#include <algorithm>

namespace ks::gfx::vk {

void RenderTargetRows::count(const RenderTargetShape& shape, std::int64_t frame, bool fight) {
    auto row = std::ranges::find(rows_, shape, &RenderTargetRow::shape);
    if (row == rows_.end()) {
        if (rows_.size() == most)
            return;
        rows_.push_back({.shape = shape, .first_frame = frame});
        row = rows_.end() - 1;
    }
    ++row->passes;
    row->fight_passes += fight;
}

}  // namespace ks::gfx::vk
