// The sizes the game draws into, for the exit statistics: one row for each distinct set of render
// targets a pass began with (size, mip level, colour count and formats), with its passes, those in
// fight frames, and the frame of its first. At most 256 rows; later shapes are not counted.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace ks::gfx::vk {

struct RenderTargetShape {
    std::int32_t width = 0, height = 0;
    std::uint32_t level = 0;
    std::uint32_t colours = 0;
    std::uint32_t first_format = 0;  // the game's format of the first colour target
    std::uint32_t depth_format = 0;  // of the depth target, 0 without one

    bool operator==(const RenderTargetShape&) const = default;
};

struct RenderTargetRow {
    RenderTargetShape shape;
    std::uint64_t passes = 0;
    std::uint64_t fight_passes = 0;
    std::int64_t first_frame = 0;
};

class RenderTargetRows {
public:
    static constexpr std::size_t most = 256;

    void count(const RenderTargetShape& shape, std::int64_t frame, bool fight);
    const std::vector<RenderTargetRow>& rows() const { return rows_; }

private:
    std::vector<RenderTargetRow> rows_;
};

}  // namespace ks::gfx::vk
