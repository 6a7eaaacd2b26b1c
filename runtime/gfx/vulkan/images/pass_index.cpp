/*
 * Writes a table row for a pass or copy of a dumped frame and, while building its text, asks
 * ImageDumps to read back the targets that are wanted. A row and its dumps carry the same rows_
 * value, because write() advances the count after the text is made. frame_presented() then has the
 * collected images written and takes over the next frame to dump, so it has to follow the rows of
 * its frame.
 */
#include "gfx/vulkan/images/pass_index.h"

#include <fmt/format.h>

namespace ks::gfx::vk {

// settings_ copies the parameter before dumps_ takes it by move; the member order in the class
// decides this.
PassIndex::PassIndex(const Device& device, Allocator& allocator, CommandStream& stream,
                     std::optional<DumpSettings> settings)
    : settings_(settings), dumps_(device, allocator, stream, std::move(settings)) {
    dump_frame_ = dumps_.frame();
}

std::ofstream& PassIndex::file(std::int64_t frame) {
    // An empty open_frame_ differs from a frame number too, so the first row opens a file.
    if (open_frame_ != frame) {
        file_.close();
        const std::string name =
            settings_->frames > 1 ? fmt::format("index_{}.tsv", frame) : std::string("index.tsv");
        file_.open(settings_->folder / name, std::ios::trunc);
        file_ << "pass\tkind\tdraws\tpass_w\tpass_h\tscaled\ttargets\tdumps\n";
        open_frame_ = frame;
    }
    return file_;
}

void PassIndex::write(std::int64_t frame, const std::string& row) {
    // Row by row, so that a run that ends in the frame keeps what it reached.
    file(frame) << row << std::flush;
    ++rows_;
}

void PassIndex::describe(std::int64_t frame, const IndexTarget& target, std::string& targets,
                         std::string& dumps, bool capture) {
    const TextureDescription& d = target.texture->description;
    const Image* image = target.image;
    const VkExtent3D extent = image ? image->info().extent : VkExtent3D{0, 0, 0};
    const bool scaled = image && image->info().scale.scaled;
    targets +=
        fmt::format("{}{}:{}x{}/0x{:x}>{}x{}{}", targets.empty() ? "" : " ", target.label, d.width,
                    d.height, d.format, extent.width, extent.height, scaled ? "S" : "");
    // A copy's source comes with capture false: it is named in the targets column but not read
    // back.
    if (!capture || !target.image || !dumps_.wanted(frame, *target.image, d.format))
        return;
    const int file = dumps_.add(*target.image, d.format, {rows_, 0, 0, 0});
    // A negative result leaves the target out of the dumps column.
    if (file >= 0)
        dumps += fmt::format("{}{}={}", dumps.empty() ? "" : " ", target.label, file);
}

void PassIndex::pass(std::int64_t frame, const PassRow& row) {
    if (!on(frame) || row.targets.empty())
        return;
    std::string targets, dumps;
    for (const IndexTarget& target : row.targets)
        describe(frame, target, targets, dumps, true);
    const PixelRectangle& s = row.scissor;
    const Viewport& v = row.viewport;
    write(frame,
          fmt::format("{}\tpass\t{}-{}\t{}\t{}\t{}\t{}\t{}\tscissor {} {},{},{},{} viewport "
                      "{} {:g},{:g},{:g},{:g}\n",
                      rows_, row.first_draw, row.last_draw, row.width, row.height, int(row.scaled),
                      targets, dumps, int(row.scissor_set), s.x, s.y, s.width, s.height,
                      int(row.viewport_set), v.x, v.y, v.width, v.height));
}

void PassIndex::copy(std::int64_t frame, std::string_view kind, std::int64_t draws,
                     const std::optional<IndexTarget>& source, const IndexTarget& destination) {
    if (!on(frame))
        return;
    std::string targets, dumps;
    if (source)
        describe(frame, *source, targets, dumps, false);
    describe(frame, destination, targets, dumps, true);
    write(frame, fmt::format("{}\t{}\t{}\t0\t0\t0\t{}\t{}\n", rows_, kind, draws, targets, dumps));
}

void PassIndex::frame_presented(std::int64_t frame) {
    // Presents before the dump frame are ignored; a later one still writes and moves on.
    if (!dump_frame_ || frame < *dump_frame_)
        return;
    dumps_.write(frame);
    dump_frame_ = dumps_.frame();
}

}  // namespace ks::gfx::vk
