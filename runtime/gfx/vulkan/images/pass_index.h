// The index of the pass-dump test (KS_VK_DUMPTEX): in each dumped frame one row for every pass
// that had targets and for every copy the draw log lists, in the order the GPU ran them, in
// "index.tsv" of the dump folder ("index_<frame>.tsv" when several frames are dumped). The
// targets of the dump's size and format are read back as the row is written; their files and the
// list of them come at the next present (ImageDumps). One writer serves both kinds of row, so the
// rows share one file and one pass count.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gfx/model/commands.h"
#include "gfx/model/texture.h"
#include "gfx/vulkan/images/image_dumps.h"

namespace ks::gfx::vk {

// One target of a row: "c0".."c7" and "d" for a pass, "src" and "dst" for a copy. The image is
// null when the texture is finalized (or has none).
struct IndexTarget {
    std::string_view label;
    const nvn_texture* texture = nullptr;
    Image* image = nullptr;
};

struct PassRow {
    std::int64_t first_draw = 0, last_draw = 0;
    std::uint32_t width = 0, height = 0;  // of the pass's area
    bool scaled = false;
    std::span<const IndexTarget> targets;
    bool scissor_set = false;
    PixelRectangle scissor{};
    bool viewport_set = false;
    Viewport viewport{};
};

class PassIndex {
public:
    PassIndex(const Device& device, Allocator& allocator, CommandStream& stream,
              std::optional<DumpSettings> settings);

    // Whether the frame being drawn is dumped; one comparison, for the hot paths.
    bool on(std::int64_t frame) const { return dump_frame_ && *dump_frame_ == frame; }

    // A pass ends: its row, with the read-backs of the targets the dump wants.
    void pass(std::int64_t frame, const PassRow& row);
    // A copy (`kind` names it: "copy", "blit", ...) with the draws of the frame so far; the
    // destination is read back when the dump wants it. The render pass must have ended.
    void copy(std::int64_t frame, std::string_view kind, std::int64_t draws,
              const std::optional<IndexTarget>& source, const IndexTarget& destination);

    // At the start of the present of `frame`: the read-backs of the dumped frame go to their
    // files. A pass still open ends first, so that its targets are among them.
    void frame_presented(std::int64_t frame);

    std::int64_t rows() const { return rows_; }

private:
    // The file of the frame, opened with its header at the frame's first row.
    std::ofstream& file(std::int64_t frame);
    // "c0:64x16/0x25>64x16S", and the read-back's "c0=3" when the dump wants the target.
    void describe(std::int64_t frame, const IndexTarget& target, std::string& targets,
                  std::string& dumps, bool capture);
    void write(std::int64_t frame, const std::string& row);

    std::optional<DumpSettings> settings_;
    ImageDumps dumps_;
    std::optional<std::int64_t> dump_frame_;
    std::optional<std::int64_t> open_frame_;
    std::ofstream file_;
    std::int64_t rows_ = 0;  // the pass number of the next row
};

}  // namespace ks::gfx::vk
