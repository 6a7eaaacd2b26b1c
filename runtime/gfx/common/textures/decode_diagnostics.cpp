/*
 * Observes texture decoding and leaves its results as they are. It logs rejected blocks, writes
 * compressed and decoded images to files, and compares pairs of results that ought to agree. The
 * comparisons keep running counts: the parallel check prints its own from time to time, while
 * those for the pack and for work done ahead wait until a report asks for them.
 */
#include "gfx/common/textures/decode_diagnostics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/fnv.h"
#include "base/text.h"
#include "gfx/common/textures/texture_contents.h"

namespace ks::gfx {
namespace {

constexpr std::uint32_t min_dumped_side = 256;

// Names a dump by its compressed bytes, so the same image gets the same name in each run.
std::uint64_t dump_name_hash(ByteView bytes) {
    constexpr std::uint64_t start = 0x14650fb0739d0383;
    return fnv1a(bytes, start);
}

}  // namespace

void DecodeDiagnostics::image_decoded(const CompressedImage& image, const std::uint8_t* rgba8,
                                      texture::DecodeCounts counts) {
    if (settings_.astc_log && counts.rejected != 0)
        log_rejected(image, counts.rejected);
    // The longer side decides: 512x64 is dumped, 255x255 is not.
    if (settings_.astc_dump_folder && image.info().compression == texture::Compression::astc &&
        std::max(image.width, image.height) >= min_dumped_side && dumps(image.format))
        dump_astc(image, rgba8);
}

// The decode gave only a number of rejected blocks, so each block is decoded again by itself to
// learn which ones they were.
void DecodeDiagnostics::log_rejected(const CompressedImage& image, std::uint64_t rejected) {
    const texture::tex_format& format = image.info();
    const std::uint32_t across = format.blocks_across(image.width),
                        down = format.blocks_down(image.height);
    std::vector<std::uint32_t> indices;
    int all_zero = 0;
    std::string first_non_zero;
    // Blocks are numbered row by row. With 16-byte blocks, index 3 covers bytes 48 to 63.
    for (std::uint32_t index = 0; index < across * down; ++index) {
        const ByteView block =
            image.bytes().subspan(index * format.block_bytes, format.block_bytes);
        // Room for the largest block of any format. The texels are thrown away; only the count
        // matters.
        std::uint8_t texels[texture::max_block_texels * texture::texel_bytes];
        if (texture::tex_decode_block(image.format, block.data(), texels,
                                      format.block_width * texture::texel_bytes)
                ->rejected == 0)
            continue;
        indices.push_back(index);
        if (std::ranges::max(block) == 0)
            ++all_zero;
        else if (first_non_zero.empty())
            first_non_zero = hex(block);
    }
    // front() and back() need at least one index, which is why the caller comes here only with a
    // count above zero.
    rejected_log_.print(
        "tex_decode: TEST: %s %dx%d (%dx%d blocks): %u rejected, %d of them all zero, block "
        "indices %d..%d; the first non-zero one: %s\n",
        format.name, image.width, image.height, across, down, rejected, all_zero, indices.front(),
        indices.back(), first_non_zero);
}

// A dump that cannot be written is left out.
void DecodeDiagnostics::dump_astc(const CompressedImage& image, const std::uint8_t* rgba8) const {
    const std::string stem =
        fmt::format("{}/{:02x}_{}x{}_{:016x}", *settings_.astc_dump_folder, image.format,
                    image.width, image.height, dump_name_hash(image.bytes()));
    // The .astc file doubles as the mark that this image was dumped, so a repeated decode writes
    // nothing. It holds the bare blocks without a header; format and size are in the name.
    if (is_file(stem + ".astc") || !write_file(stem + ".astc", image.bytes()))
        return;
    // A PAM header is text up to ENDHDR and its newline, and the RGBA bytes must follow at once.
    std::string picture =
        fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                    image.width, image.height);
    picture += ByteView(rgba8, image.rgba8_size()).text();
    std::ignore = write_text(stem + ".pam", picture);
}

void DecodeDiagnostics::decoded_in_parallel(const CompressedImage& image,
                                            const std::uint8_t* rgba8) {
    if (!settings_.check_parallel)
        return;
    // Decodes the whole image again on this thread, straight from the image and not through the
    // decoder, so its totals do not count the blocks twice. The counters can be plain integers
    // because the decoder calls this while it holds the pool's lock.
    parallel_differences_ +=
        !std::ranges::equal(image.decoded(), ByteView(rgba8, image.rgba8_size()));
    // Prints at checks 1, 101, 201 and so on, and when the first difference turns up.
    if (++parallel_checks_ % 100 == 1 || parallel_differences_ == 1)
        core::buffered_printf(
            "tex_decode: TEST: parallel decode check: %ld jobs, %ld differ from one thread's\n",
            parallel_checks_, parallel_differences_);
}

void DecodeDiagnostics::dump_raw(const nvn_texture& texture,
                                 const texture::tex_layout& layout) const {
    const TextureDescription& d = texture.description;
    // The bytes of level 0 with its padding, still swizzled. The name therefore carries the layout
    // and block height, and the texture's address keeps textures of equal shape apart.
    const std::optional<ByteView> bytes = texture_bytes(texture, layout.level[0].padded_size());
    if (!settings_.raw_dump_folder || layout.level[0].width < min_dumped_side || !dumps(d.format) ||
        !bytes)
        return;
    const std::string name =
        fmt::format("{:02x}_{}x{}_lv{}_bh{}_lay{}_{}.raw", d.format, d.width, d.height, d.levels,
                    layout.block_height_log2, hex(d.packaged_layout), fmt::ptr(&texture));
    std::ignore = write_file(*settings_.raw_dump_folder / name, *bytes);
}

void DecodeDiagnostics::level_decoded(const nvn_texture& texture, const UploadPiece& piece,
                                      texture::DecodeCounts counts) const {
    if (!settings_.astc_log || counts.rejected == 0)
        return;
    const TextureDescription& d = texture.description;
    core::buffered_printf(
        "tex_decode: TEST: %u rejected in format 0x%x %dx%d level %d of %d layer %d, layout %s, "
        "flags 0x%x\n",
        counts.rejected, d.format, piece.width, piece.height, piece.level, d.levels, piece.layer,
        fmt::format("{:02x}", fmt::join(d.packaged_layout, " ")), d.flags);
}

void DecodeDiagnostics::compare_ahead(ByteView prepared, ByteView fresh) {
    ahead_differences_ += !std::ranges::equal(prepared, fresh);
}

void DecodeDiagnostics::compare_pack(const CompressedImage& original, std::uint32_t level,
                                     const std::uint8_t* bc7) {
    constexpr double poor_db = 30;
    const Bytes wanted = original.decoded();
    const Bytes packed =
        CompressedImage{texture::format_bc7, bc7, original.width, original.height}.decoded();
    double squared_error = 0;
    // Bytes are promoted to int before the subtraction, so a negative difference squares
    // correctly. Alpha counts like the colours.
    for (std::size_t at = 0; at < wanted.size(); ++at)
        squared_error += (wanted[at] - packed[at]) * (wanted[at] - packed[at]);
    // Peak signal-to-noise ratio. If every byte is off by 8, the mean square is 64 and the result
    // about 30.1 dB, which passes; off by 9 gives about 29.0 dB and is logged. Equal images would
    // divide by zero, so they get a fixed value.
    const double db = squared_error == 0
                          ? identical_db
                          : 10 * std::log10(wanted.size() * 255.0 * 255.0 / squared_error);
    worst_pack_db_ = std::min(worst_pack_db_, db);
    if (db >= poor_db)
        return;
    ++poor_pack_levels_;
    core::buffered_printf(
        "nvn_vk_tex: TEST: format 0x%x %dx%d level %d: %.1f dB against the decode\n",
        original.format, original.width, original.height, level, db);
}

std::string DecodeDiagnostics::pack_report() const {
    // An empty string leaves the line out of the report.
    if (!settings_.check_pack)
        return {};
    return core::string_printf(
        "nvn_vk_tex: TEST: pack against decode: worst level %.1f dB, %lld levels under 30 dB\n",
        worst_pack_db_, poor_pack_levels_);
}

std::string DecodeDiagnostics::ahead_report() const {
    if (!settings_.check_ahead)
        return {};
    return core::string_printf(
        "nvn_vk_tex: TEST: %lld levels decoded ahead differ from a decode at the use\n",
        ahead_differences_);
}

}  // namespace ks::gfx
