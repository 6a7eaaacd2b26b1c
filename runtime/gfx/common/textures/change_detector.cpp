/*
 * Answers whether a texture has to be uploaded again, trying the cheap tests first. A texture is
 * dropped if this batch has looked at it, if the GPU wrote it, or if its bytes are not guest data.
 * Then the write epoch of its range is compared with the one from the previous check, and the
 * bytes are hashed only if that leaves doubt. Epoch, hash and upload flag live in the texture's
 * tracking record, so a check changes what the next one compares with.
 */
#include "gfx/common/textures/change_detector.h"

#include <utility>

#include "gfx/common/statistics.h"
#include "gfx/texture/format_desc.h"

namespace ks::gfx {
namespace {

// Only the GPU writes depth, stencil and multisampled textures.
bool comes_from_guest_memory(const TextureDescription& description) {
    const auto format = texture::nvn_format_info(description.format);
    return format && !format->has_depth_or_stencil() && description.samples <= 1;
}

}  // namespace

bool ChangeDetector::changed(nvn_texture& texture, std::optional<std::uint32_t> generation) {
    TextureTracking& tracking = tracking_of(texture);
    // The exchange marks the batch before the other tests, so a second call in the same batch
    // answers no even if the first one stopped early.
    if (std::exchange(tracking.checked_batch, batch_) == batch_ || tracking.gpu_written)
        return false;
    const std::optional<ByteView> bytes = texture_bytes(texture);
    if (!bytes || !comes_from_guest_memory(texture.description))
        return false;

    // Packaged data never changes.
    const bool fixed = texture.description.packaged_data != 0 && tracking.uploaded;
    // A packaged texture is still checked until its first upload; after that neither the epoch nor
    // the hash is looked at.
    const bool new_contents = !fixed && contents_changed(texture, *bytes, generation);
    if (new_contents)
        tracking.prompt_atlas = prompts_.identify_texture(texture.description.shape(), *bytes);
    // The style test stands first because it also stores the new style. Behind new_contents it
    // would be skipped when both change, and the next batch would upload the same texture again.
    if (!prompt_style_changed(tracking) && !new_contents)
        return false;
    tracking.uploaded = true;
    nvn_stats_add(Counter::uploads);
    return true;
}

void ChangeDetector::accept_contents(nvn_texture& texture) {
    // Only the hash is replaced. The next scan may still see the write, but the bytes then hash to
    // the stored value.
    if (const std::optional<ByteView> bytes = texture_bytes(texture))
        tracking_of(texture).content_hash = nvn_tex_content_hash(*bytes);
}

bool ChangeDetector::contents_changed(nvn_texture& texture, ByteView bytes,
                                      std::optional<std::uint32_t> generation) {
    const ScopedTime time(TimeCategory::texhash);
    const CheckTime now{nvn_frame_number(), batch_, generation.value_or(0)};
    // Without a generation, the 0 in `now` goes to the log alone and compare gets nullopt.
    const CheckOutcome outcome =
        compare(texture, bytes, generation ? std::optional(now) : std::nullopt);
    log_.add(now, texture.data_address(), bytes.size(), outcome);
    return outcome == CheckOutcome::written_changed || outcome == CheckOutcome::unwatched_changed;
}

// The scan comes before the hash, so a write that the hash misses is found by the next scan.
CheckOutcome ChangeDetector::compare(nvn_texture& texture, ByteView bytes,
                                     std::optional<CheckTime> by_cluster) {
    TextureTracking& tracking = tracking_of(texture);
    // Reads and clears the flag in one step, so a write flagged during the check stays for the
    // next one.
    const bool trusted = !texture.cpu_written.exchange(false) && tracking.uploaded;
    const Epoch previous = trusted ? tracking.epoch : unwatched;
    const std::uint64_t address = texture.data_address();
    tracking.epoch = by_cluster
                         ? clusters_.nvn_texture_write_epoch(address, bytes.size(), *by_cluster,
                                                             previous, tracking.cluster_epoch)
                         : epochs_.nvn_write_epoch(address, bytes.size());
    const bool watched = tracking.epoch != unwatched;
    // With 7 stored, a scan that gives 7 ends here without a hash, and one that gives 8 goes on to
    // hash the bytes.
    if (watched && previous >= tracking.epoch) {
        nvn_stats_add(Counter::textures_unwritten);
        return CheckOutcome::unwritten;
    }

    nvn_stats_add(watched ? Counter::textures_written : Counter::textures_unwatched);
    nvn_stats_add(Counter::hashed_bytes, bytes.size());
    const std::uint64_t hash = nvn_tex_content_hash(bytes);
    // The new hash is stored whatever the answer. For an untrusted texture `same` is false even if
    // the hashes are equal, so a first upload is not lost.
    const bool same = std::exchange(tracking.content_hash, hash) == hash && trusted;
    if (!watched)
        return same ? CheckOutcome::unwatched_same : CheckOutcome::unwatched_changed;
    return same && previous != unwatched ? CheckOutcome::written_same
                                         : CheckOutcome::written_changed;
}

bool ChangeDetector::prompt_style_changed(TextureTracking& tracking) {
    if (tracking.prompt_atlas <= 0)
        return false;
    const std::uint64_t style = prompts_.style_hash();
    return std::exchange(tracking.prompt_style, style) != style;
}

}  // namespace ks::gfx
