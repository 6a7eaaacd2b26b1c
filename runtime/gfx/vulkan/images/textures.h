// The images of the game's textures: made on first use from the texture record, refreshed from
// guest memory whenever the game changed it, written and read for the game's texel copies, and
// retired when the texture is finalized. The image hangs off the texture record; finalizing clears
// that handle, so nothing ever looks at an image after it went.
//
// Render thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <unordered_set>

#include "gfx/common/renderer.h"
#include "gfx/common/shot_writer.h"
#include "gfx/common/textures/change_detector.h"
#include "gfx/common/textures/texture_preparer.h"
#include "gfx/vulkan/device/frame_range.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/formats.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/images/scaling.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"

namespace ks::gfx::vk {

class Framebuffers;

struct TextureSettings {
    bool astc_to_bc3 = true;       // KS_VK_ASTC_BC
    bool no_24_bit_depth = false;  // KS_VK_TEST bit 8: as on a GPU without them
    bool bc7_textures = false;     // graphics.ini's texture pack
    bool target_log = false;       // KS_VK_RTLOG: a line for each new kind of render target
    bool clear_last = false;       // KS_VK_CLEARLAST: drawable images cleared again after their
                                   // first upload (a test of what the uploads bring)
    std::optional<FrameRange> upload_log;  // KS_VK_FRAMELOG: a line for each upload in them
    bool alternate_clusters = false;       // KS_VK_CUTC_ALT: the write watch's clusters 300 frames
                                           // on, 300 off, to compare the two in one run
    // The preparation's own settings; none: from the environment and `bc7_textures`.
    std::optional<PreparationSettings> preparation;

    static TextureSettings from_environment(bool bc7_textures);
};

// Whether the write watch scans by texture clusters in this frame (counted from 1): always, or
// with `alternate` in frames 1 to 300, 601 to 900, and so on.
constexpr bool clusters_in_frame(std::int64_t frame, bool alternate) {
    return !alternate || frame < 1 || ((frame - 1) / 300) % 2 == 0;
}

FormatSupport format_support(const Device& device, const TextureSettings& settings);
// Whether the device samples the format and copies into and out of it in optimal tiling; a
// texture of a format it cannot hold is a missing feature.
bool device_can_hold(const Device& device, const VulkanFormat& format);

// Where the replay is when an upload runs, for the upload lines.
struct DrawPosition {
    std::int64_t frame = 0;
    std::int64_t draw = 0;  // draws recorded in the frame so far
};

struct TextureCounters {
    std::uint64_t images = 0;
    std::uint64_t uploads = 0;
    std::uint64_t uploaded_bytes = 0;
    std::uint64_t writes = 0;
    std::uint64_t read_backs = 0;
    std::uint64_t read_back_bytes = 0;
    std::uint64_t retired = 0;
    std::uint64_t scaled_images = 0;
    std::uint64_t scaled_bytes = 0;                           // of their level 0
    std::uint64_t scaled_uploads = 0, scaled_read_backs = 0;  // into and from scaled images
    std::array<std::uint32_t, 256> images_by_format{};        // by the game's format number
    std::uint64_t made_or_read = 0;  // ensures that made an image or uploaded its data
    std::chrono::nanoseconds made_or_read_time{};
};

// The textures that the scale decision treats apart from their size.
struct ScaleLists {
    std::unordered_set<const nvn_texture*> window;        // the game's window textures
    std::unordered_set<const nvn_texture*> hud;           // kept at the game's size
    std::unordered_set<const nvn_texture*> never_scaled;  // likewise, whatever else holds
    std::unordered_set<const nvn_texture*> output;        // follow the output scale
};

// What the image of a texture was made from.
ImageInfo texture_image_info(const Device& device, const TextureDescription& description,
                             const VulkanFormat& format);

class Textures {
public:
    Textures(const Device& device, Allocator& allocator, CommandStream& stream, StreamRing& ring,
             Framebuffers& framebuffers, TextureSettings settings);
    // Once the GPU is idle: the images still listed go with it.
    ~Textures();

    // Where the upload lines take their frame and draw numbers from; none prints no line.
    void position_source(std::function<DrawPosition()> source) { position_ = std::move(source); }

    // The game's memory is looked at again after this, once for each texture.
    void begin_batch() { detector_.nvn_bump_batch_epoch(); }
    // Grows with each `begin_batch`: a texture looked at under one epoch is not looked at again.
    std::uint64_t batch_epoch() const { return detector_.batch_epoch(); }
    // The frame being drawn now.
    void frame_started(std::int64_t frame) {
        detector_.clusters().set_suspended(!clusters_in_frame(frame, settings_.alternate_clusters));
    }

    // Before every use: makes the image, and with `upload` copies the game's memory into it when
    // that has changed. Null for a texture without one.
    Image* ensure(nvn_texture& texture, bool upload = true);
    static Image* image_of(const nvn_texture& texture);
    // Copies the game's memory into the texture's image whether or not it changed.
    void upload_now(nvn_texture& texture);
    // The format the texture's texels are converted into on the CPU before their upload (the
    // device cannot sample the game's); VK_FORMAT_UNDEFINED when they go up as they are. A texture
    // encoded into BC3 so may be prepared by the background workers first.
    VkFormat conversion_format(const nvn_texture& texture) const;
    // Offers such a texture to the background workers, or asks how its preparation stands.
    AheadStatus prepare_in_background(nvn_texture& texture) {
        return preparer_.prepare_async(texture);
    }

    // The renderer's operations. With `invalidate`, a read puts what the GPU drew back into the
    // texture's own storage, laid out as the game lays it out. The strides of the game's buffer are
    // kept: rows and slices are read and written where it says, and no byte between them is
    // touched.
    void write_texels(const TexelTransfer& transfer);
    void read_texels(const TexelTransfer& transfer);

    // A window texture as a screenshot: level 0 at the game's size (a scaled image is blitted
    // down), or with `native` at the image's own size. Nothing, with a line that says why, for an
    // image that is not of 8-bit RGBA or BGRA texels.
    std::optional<Shot> shot(nvn_texture& texture, Path path, bool native = false);

    // Layers of a region given at the game's size into `buffer`, one after the other, rows
    // `row_length` texels apart (0: tightly); a scaled image is blitted down to the game's size
    // first. False when a scaled image of the format cannot be blitted down. Leaves the image in
    // the transfer-source layout.
    bool copy_out(VkCommandBuffer cmd, Image& image, std::uint32_t level, std::uint32_t layer,
                  std::uint32_t layers, VkOffset3D offset, VkExtent3D extent, VkBuffer buffer,
                  std::uint32_t row_length = 0);

    // A level of one layer at the game's size, tightly packed; waits for the GPU. Empty when a
    // scaled image of the format cannot be blitted down.
    Bytes read_level(Image& image, std::uint32_t level, std::uint32_t layer);

    // The texture is gone: its image lives until the GPU is done with what was recorded so far.
    void finalize(nvn_texture& texture);
    // The texture stays, in its lists, but its image goes as a finalized texture's does: its next
    // use makes it again at the size its lists and the scale give it now. Ends the open pass.
    void retire_image(nvn_texture& texture);

    // Images made from now on follow this scale; those made before keep theirs. A scaled image
    // takes the game's texels through a blit from a game-size image, and gives them back likewise.
    void set_scale(const ResolutionScale& scale) { scale_ = scale; }
    // The scale changes while the game runs: every image whose size follows from it is made again
    // at the new one, its levels blitted over from the old (which lives until the GPU is done
    // with what was recorded so far). Ends the open pass. The number of images made again.
    std::size_t rescale(const ResolutionScale& scale);
    // The texture is kept at the game's size from now on (up to 256 such): a scaled image is
    // made again at that size, with what it held. Whether it was made again.
    bool keep_at_game_size(nvn_texture& texture);
    const ResolutionScale& scale() const { return scale_; }
    ScaleLists& scale_lists() { return lists_; }
    // Whether a texture is one of the game's window textures, as the front end knows them from
    // the windows made: under KS_VK_UI_NATIVE they are made at the game's size from the start.
    void know_window_textures(std::function<bool(const nvn_texture*)> known) {
        window_texture_ = std::move(known);
    }
    // At each present, the textures of the window's list: those the front end knows as window
    // textures are named as such by the passes; the others enter the table of textures kept at
    // the game's size (eight at most), which the native interface keeps out of the scale.
    void note_window_list(std::span<nvn_texture* const> textures);
    static constexpr std::size_t presented_kept = 8;

    const TextureCounters& counters() const { return counters_; }
    std::size_t live_images() const { return live_.size(); }
    std::size_t live_views() const;  // of those images
    // The ASTC blocks of note that the CPU decoded in the run.
    texture::DecodeCounts decode_counts() { return preparer_.decoder().counts(); }
    const FormatSupport& support() const { return support_; }
    // The process's record of guest-memory writes, which the draws' kept buffers ask too.
    WriteEpochs& write_epochs() { return detector_.epochs(); }
    const WriteWatchTiming& write_watch_timing() const { return detector_.epochs().timing(); }
    // The texture preparation's lines (the decoder's ASTC counts among them), then ours.
    std::string report();

private:
    Image& make_image(nvn_texture& texture);
    bool remake(nvn_texture& texture);
    // Every level and layer to zero, in the transfer-destination layout.
    void clear_image(VkCommandBuffer cmd, Image& image);
    void log_upload(const nvn_texture& texture, const Image& image,
                    std::chrono::steady_clock::time_point start);
    void upload(nvn_texture& texture, Image& image);
    void upload_raw(nvn_texture& texture, Image& image);
    void upload_depth_stencil(Image& image, const PreparedLevel& piece);
    // Texels of depth as the game lays them out, tightly in `game`, into the region of `where`.
    void write_depth(Image& image, const VkBufferImageCopy& where, std::uint64_t texels,
                     const RingSlice& game);
    // Blocks of a texture that the CPU decodes (ASTC on a GPU without it), decoded (and encoded
    // again where the image holds BC3) into the region.
    void write_decoded(nvn_texture& texture, Image& image, const TexelTransfer& transfer);
    void write_back(nvn_texture& texture, Image& image, std::uint32_t level);
    ImageScale scale_for(const nvn_texture& texture, const ImageInfo& info) const;
    VulkanFormat packed_format(const nvn_texture& texture, VulkanFormat format);
    void log_target(const TextureDescription& d, const ImageInfo& info);
    // Texels in the ring at `offset`, of the game's size, into a scaled level.
    void upload_scaled(Image& image, std::uint32_t level, std::uint32_t layer, VkDeviceSize offset,
                       std::uint32_t row_length, VkOffset2D at, VkExtent2D size);
    // A game-size image of the same format for one copy; it goes once the GPU is done with it.
    Image& temporary_image(const Image& like, std::uint32_t width, std::uint32_t height);
    void make_visible(const Buffer& staging);

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    StreamRing& ring_;
    Framebuffers& framebuffers_;
    const TextureSettings settings_;

public:
    const TextureSettings& settings() const { return settings_; }

private:
    const FormatSupport support_;
    PromptAtlases prompts_;
    ChangeDetector detector_{prompts_};
    TexturePreparer preparer_;
    TextureCounters counters_;
    ResolutionScale scale_;
    ScaleLists lists_;
    std::function<bool(const nvn_texture*)> window_texture_;
    std::unordered_set<nvn_texture*> live_;  // those that hold an image
    std::set<std::array<std::uint32_t, 5>> logged_targets_;
    std::function<DrawPosition()> position_;
};

}  // namespace ks::gfx::vk
