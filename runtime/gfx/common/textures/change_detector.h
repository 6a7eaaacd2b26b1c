// Whether a texture must be uploaded again. The write watch says cheaply that it was not written;
// otherwise a hash says whether its bytes differ. A renderer owns one, on the render thread.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/common/textures/prompt_atlases.h"
#include "gfx/common/textures/texture_clusters.h"
#include "gfx/common/textures/texture_contents.h"
#include "gfx/common/textures/texture_log.h"

namespace ks::gfx {

class ChangeDetector {
public:
    explicit ChangeDetector(
        PromptAtlases& prompts, WriteWatchSettings watch = WriteWatchSettings::from_environment(),
        std::optional<TextureLogSettings> log = TextureLogSettings::from_environment())
        : prompts_(prompts), epochs_(watch), log_(std::move(log)) {}
    ChangeDetector(const ChangeDetector&) = delete;

    // At every submission. A texture is looked at once a batch.
    void nvn_bump_batch_epoch() { ++batch_; }
    std::uint64_t batch_epoch() const { return batch_; }

    // When it answers yes, it counts an upload and takes it that the caller makes one now.
    // With a generation (see CheckTime) it scans by clusters; without, the texture's own range.
    bool changed(nvn_texture& texture, std::optional<std::uint32_t> generation = std::nullopt);

    // After a renderer has written the GPU's texels back: those bytes are no change.
    void accept_contents(nvn_texture& texture);

    WriteEpochs& epochs() { return epochs_; }
    const WriteEpochs& epochs() const { return epochs_; }
    TextureClusters& clusters() { return clusters_; }

private:
    CheckOutcome compare(nvn_texture& texture, ByteView bytes, std::optional<CheckTime> by_cluster);
    bool contents_changed(nvn_texture& texture, ByteView bytes,
                          std::optional<std::uint32_t> generation);
    bool prompt_style_changed(TextureTracking& tracking);

    PromptAtlases& prompts_;
    WriteEpochs epochs_;
    TextureClusters clusters_{epochs_};
    TextureLog log_;
    std::uint64_t batch_ = 1;
};

}  // namespace ks::gfx
