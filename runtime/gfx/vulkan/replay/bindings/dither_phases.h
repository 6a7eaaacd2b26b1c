// The game's depth pre-pass discards fragments against a 64 x 64 dither pattern that it samples at
// fragment unit 14. While an upscaler runs, that pattern stands still under a jittered camera and
// shows as a fixed screen-door mesh; sampled instead as one of 13 phases of it, one a frame, the
// mesh moves with the jitter and the upscaler's history resolves it.
//
// A phase shifts the pattern's order of values (its red channel, green the complement) by p / 13
// of the whole: every texel takes the value ranked that far above its own. A pattern of another
// kind is left as the game has it.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "gfx/model/texture.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/replay/draw_state.h"

namespace ks::gfx::vk {

inline constexpr int dither_side = 64;
inline constexpr int dither_texels = dither_side * dither_side;
inline constexpr int dither_phase_count = 13;
inline constexpr int most_dither_patterns = 4;
inline constexpr std::uint32_t dither_unit = 14;

// RGBA8 texels of the game's kind of pattern: red in 1 .. 254 and green 255 - red in every one.
bool is_dither_pattern(std::span<const std::uint8_t> texels);
// Phase `phase` of such texels: red and green of the texel whose rank in the order of red values
// (ties in texel order) lies 4096 * phase / 13 above the texel's own, blue and alpha its own.
Bytes dither_phase(std::span<const std::uint8_t> texels, int phase);

// The upscaler as the bindings see it.
struct UpscalerView {
    bool running = false;           // an upscaler mode is on and the upscaler is not off
    std::int32_t render_width = 0;  // game_fsr_w: what the game was told to jitter for
};

// KS_FSR_DITHER: 0 off, 1 on, 2 ("alt") off whenever the frame number / 30 is odd.
struct DitherSettings {
    int mode = 1;

    static DitherSettings from_environment();
    bool on_in(std::int64_t frame) const { return mode == 1 || (mode == 2 && frame / 30 % 2 == 0); }
};

struct DitherParts {
    const Device& device;
    Allocator& allocator;
    CommandStream& stream;
    StreamRing& ring;
    Textures& textures;
    std::function<UpscalerView()> upscaler;  // none: no upscaler
};

class DitherPhases {
public:
    DitherPhases(DitherParts parts, DitherSettings settings);
    ~DitherPhases();

    DitherPhases(const DitherPhases&) = delete;
    DitherPhases& operator=(const DitherPhases&) = delete;

    // For a fragment stage's binding at unit 14 of `texture` (whose image is `image`), with a
    // 2D view in the texture's own format: the phase image to sample in its place this frame, or
    // none.
    Image* instead(nvn_texture& texture, Image& image, const DrawState& state, std::int64_t frame);

private:
    struct Record {
        nvn_texture* texture = nullptr;
        // What the phases were made from; a different one makes them again.
        const Image* image = nullptr;
        VkImage handle = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;
        bool tested = false;
        std::vector<std::shared_ptr<Image>> phases;  // none for a pattern of another kind
    };

    Record* record_of(nvn_texture& texture, const DrawState& state);
    void make_phases(Record& record, Image& image, int number);
    void drop_phases(Record& record);

    DitherParts parts_;
    DitherSettings settings_;
    std::array<Record, most_dither_patterns> records_{};
    bool fifth_told_ = false;
};

// A bound depth target, not finalized, at least 640 wide and 16:9 within |9 w - 16 h| <= 128.
bool depth_target_wide(const DrawState& state);

}  // namespace ks::gfx::vk
