/*
 * Walks a texture's levels in upload order and hands each to the renderer's callback. Linear
 * textures take a short path of their own and are passed on as they lie in memory. For the others,
 * data that a worker or the pack has ready is cut into pieces; without it, each piece is
 * deswizzled and converted on the spot. A renderer that wants the pack or decoded data asks
 * pack_lookup for the mode first and passes the answer to prepare, which looks for ready data in
 * that mode only.
 */
#include "gfx/common/textures/texture_preparer.h"

#include <algorithm>

#include "core/printf.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx {
namespace {

Failure past_pool(std::uint32_t level, std::uint32_t layer) {
    return fail("level {} layer {} runs past its memory pool", level, layer);
}

Result<> deliver_linear(const nvn_texture& texture, const texture::nvn_format_desc& format,
                        const LevelCallback& deliver) {
    if (format.kind == texture::FormatKind::compressed)
        return fail("is both linear and compressed");
    const TextureDescription& description = texture.description;
    const std::uint32_t width = std::max(description.width, 1),
                        height = std::max(description.height, 1);
    const std::uint64_t row_bytes = std::uint64_t{width} * format.block_bytes;
    const std::uint64_t stride = description.stride != 0 ? description.stride : row_bytes;
    // The last row needs its full width even when the stride is shorter. With 3 rows of 400 bytes,
    // a stride of 512 takes 2 * 512 + 512 = 1536 bytes, and one of 256 takes 2 * 256 + 400 = 912.
    const auto bytes = texture_bytes(texture, stride * (height - 1) + std::max(stride, row_bytes));
    if (!bytes)
        return past_pool(0, 0);
    deliver({.width = width, .height = height, .data = *bytes, .row_stride = stride});
    nvn_stats_add(Counter::uploaded_bytes, bytes->size());
    return {};
}

}  // namespace

Result<> TexturePreparer::prepare(nvn_texture& texture, UploadMode mode,
                                  const LevelCallback& deliver) {
    const TextureDescription& description = texture.description;
    const auto format = texture::nvn_format_info(description.format);
    if (!format || texture.data_address() == 0)
        return fail("has no data in a known format");
    if (description.linear())
        return deliver_linear(texture, *format, deliver);
    if (mode != UploadMode::raw && !texture::is_compressed(description.format))
        return fail("is not compressed");

    const UploadPlan plan(description.shape());
    const std::optional<Bytes> ready = ready_pieces(texture, plan, mode);
    std::uint64_t offset = 0;
    for (std::uint64_t index = 0; index < plan.piece_count(); ++index) {
        const UploadPiece piece = plan.piece(index);
        // The view starts at the texture's first byte, not the piece's, and reaches to the end of
        // the piece. Each piece is checked just before its use, which is why earlier ones may have
        // been delivered when this fails.
        const std::optional<ByteView> guest = texture_bytes(texture, piece.end());
        if (!guest)
            return past_pool(piece.level, piece.layer);
        // Ready data holds the pieces back to back in plan order, so the running sum of their
        // sizes in this mode is the offset of the next.
        const ByteView data = ready ? KS_TRY(ByteView(*ready).slice(offset, piece.size(mode)))
                                    : convert(texture, plan, piece, *guest, mode);
        offset += data.size();
        if (ready)
            check_ready(description.format, piece, *guest, mode, data);
        deliver({piece.level, piece.layer, piece.width, piece.height, piece.slices, data, mode});
        // Counted in the texture's own format, whatever the mode, so the totals of different modes
        // can be compared.
        nvn_stats_add(Counter::uploaded_bytes, piece.tight_size());
    }
    return {};
}

// The whole texture as a worker or the pack has it already.
std::optional<Bytes> TexturePreparer::ready_pieces(nvn_texture& texture, const UploadPlan& plan,
                                                   UploadMode mode) {
    if (mode == UploadMode::raw)
        return std::nullopt;
    std::optional<Bytes> ready = ahead_.take(texture, mode);
    const std::optional<ByteView> bytes = texture_bytes(texture);
    if (!bytes || tracking_of(texture).prompt_atlas > 0)  // neither has the prompts redrawn
        return std::nullopt;
    if (mode != UploadMode::bc7)
        return ready;

    // With redo_pack, textures picked by a part of their key hash lose their ready data and are
    // converted from guest memory instead. The same bytes always give the same choice.
    if (settings_.redo_pack && bits(texture::tex_key_hash(*bytes), 7, 1) != 0)
        ready.reset();
    else if (!ready)
        ready = pack_.read(plan, *bytes);
    // Counts each texture that was to be BC7 but has no ready data, including those dropped for
    // redo_pack.
    if (!ready)
        counters_.add(PreparationCounter::read_again);
    return ready;
}

ByteView TexturePreparer::convert(nvn_texture& texture, const UploadPlan& plan,
                                  const UploadPiece& piece, ByteView data, UploadMode mode) {
    const std::span raw = converter_.deswizzle(piece, data);
    if (piece.level == 0 && piece.layer == 0) {
        // The dump comes before the redrawing, so it shows the game's own image. The redrawing
        // must come before the conversion to have an effect in every mode, and it changes only the
        // first level of the first layer.
        diagnostics_.dump_raw(texture, plan.layout);
        if (const int atlas = tracking_of(texture).prompt_atlas; atlas > 0)
            prompts_.patch_atlas(atlas, plan.shape, raw);
    }
    const auto [converted, counts] = converter_.convert(plan.shape.format, piece, raw, mode);
    diagnostics_.level_decoded(texture, piece, counts);
    return converted;
}

void TexturePreparer::check_ready(std::uint32_t format, const UploadPiece& piece, ByteView data,
                                  UploadMode mode, ByteView ready) {
    if (!(mode == UploadMode::bc7 ? settings_.check_pack : settings_.check_ahead))
        return;
    // The guest data is deswizzled again for the comparison. For BC7 only its first slice is
    // compared, without being converted; in the other modes the whole piece is converted again and
    // set against the ready data.
    const ByteView raw = converter_.deswizzle(piece, data);
    if (mode == UploadMode::bc7)
        diagnostics_.compare_pack(slice_of(format, piece, raw, 0), piece.level, ready.data());
    else
        diagnostics_.compare_ahead(ready, converter_.convert(format, piece, raw, mode).data);
}

UploadMode TexturePreparer::pack_lookup(const nvn_texture& texture) {
    const std::optional<ByteView> bytes = texture_bytes(texture);
    if (!pack_.enabled() || !bytes)
        return UploadMode::bc3;

    const UploadPlan plan(texture.description.shape());
    const std::uint64_t rgba8_size = plan.size(UploadMode::rgba8);
    // The budget only proposes a mode here. A result that a worker has finished overrides it with
    // its own mode, and otherwise a texture found in the pack becomes BC7.
    UploadMode mode = pack_.rgba8_fits(rgba8_size) ? UploadMode::rgba8 : UploadMode::bc3;
    if (const auto ahead = AheadWorkers::status(texture);
        ahead && ahead->state == AheadStatus::ready)
        mode = ahead->mode;
    else if (pack_.holds(plan, *bytes))
        mode = UploadMode::bc7;
    // Spent only once the choice is final, so a texture that fitted the budget but turned out to
    // be in the pack costs nothing. A worker's RGBA8 result is charged even if it did not fit.
    if (mode == UploadMode::rgba8)
        pack_.spend_rgba8(rgba8_size);
    return mode;
}

// The pack's counts are left out when there is no pack, and the workers' when there are no
// threads. The reports of the diagnostics are added in either case.
std::string TexturePreparer::report() {
    using enum PreparationCounter;
    std::string text;
    if (pack_.enabled())
        text += core::string_printf(
            "nvn_vk_tex: bc7_textures: %lld textures from the pack, %lld not in it, %lld read "
            "again after the game changed them\n",
            counters_[from_pack], counters_[not_in_pack], counters_[read_again]);
    text += diagnostics_.pack_report();
    if (ahead_.thread_count() != 0)
        text += core::string_printf(
            "nvn_vk_tex: workers %.1f ms in all\n"
            "nvn_vk_tex: decoded ahead by %d threads: %lld used, %lld stale (the memory changed), "
            "%lld not finished at their use\n",
            in_milliseconds(platform::Nanoseconds(counters_[worker_nanoseconds])),
            ahead_.thread_count(), counters_[used], counters_[stale], counters_[unfinished]);
    return text + diagnostics_.ahead_report();
}

}  // namespace ks::gfx
