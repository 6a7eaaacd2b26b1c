// Frame generation's hand-off into the present: every game frame is shown as two pictures, one
// made in between and shown first, then the game's own, held for the present deadline half a
// frame interval later. This decides per frame whether a picture in between can be made, keeps
// the images it is made in, and hands them to the vendor's generator; in the test mode it copies
// the frame itself into the picture, so that the two-picture present runs without any generator.
//
// Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gfx/model/texture.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

enum class GenerationMode : std::uint8_t { off = 0, fsr = 1, dlss = 2, test = 3 };

std::string_view generation_mode_name(GenerationMode mode);
// The options' frame generation, or KS_FRAMEGEN (0 to 3) when it is set to one of those.
GenerationMode generation_mode(options::FrameGeneration option,
                               const std::optional<std::string>& override_text);

// The time between the picture in between and the game's frame: half the time since the previous
// present (a sixtieth of a second the first time), that time kept within a 240th and a 20th.
std::chrono::nanoseconds half_interval(std::optional<std::chrono::nanoseconds> since_previous);

// Why a frame gets no picture in between.
enum class GenerationGate : std::uint8_t {
    open,
    upscaler_did_not_run,  // silently: the frame has no motion vectors
    needs_upscaler,        // the options' upscaler is off
    display_too_slow,      // a waiting present mode on a display under twice the frame rate
};

struct GateFacts {
    GenerationMode mode = GenerationMode::off;
    bool upscaler_ran = false;  // for the frame being presented
    bool upscaler_on = false;   // the options' upscaler mode
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    double refresh_hz = 0;  // 0 when not known
    std::chrono::nanoseconds half{};
};
GenerationGate generation_gate(const GateFacts& facts);
// The line said once for a closed gate; empty for a silent one.
std::string_view gate_reason(GenerationGate gate);

struct GenerationSettings {
    GenerationMode mode = GenerationMode::off;
    bool upscaler_on = false;
    // KS_FG_HUDSHOT: at the first picture of this frame or later, the window picture and the
    // picture without the head-up display are saved, the second over the first, once.
    std::optional<std::int64_t> hud_shot;
};

struct GenerationCounters {
    std::uint64_t pictures = 0;  // made in between
    std::uint64_t remade = 0;    // the images made again for another window picture
};

// The frame the present job shows.
struct GenerationFrame {
    Image* window = nullptr;  // the window texture's image, single-sampled
    VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
    double refresh_hz = 0;
    std::chrono::steady_clock::time_point start{};  // of this present
    bool upscaler_ran = false;
    // The head-up display detection copied this frame's picture without it already.
    bool hudless_taken = false;
    nvn_texture* texture = nullptr;  // the window texture, for the test shot
    std::int64_t frame = 0;          // the game frame shown
};

// Saves the window texture's picture as a file of this name in the screenshots' folder.
using WindowShot = std::function<void(nvn_texture& texture, const std::string& name)>;

// A vendor's generator: records the picture in between, made from `window`, into `picture`. The
// window picture and the one without the head-up display are in the shader-read layout, the
// picture in the general layout. False gives no picture (a failure has said why).
struct GeneratorCall {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    Image& window;
    Image& hudless;
    Image& picture;
    bool missed_previous = false;  // no picture was made for the frame before
};
using Generator = std::function<bool(const GeneratorCall&)>;

class GeneratedPicture {
public:
    GeneratedPicture(const Device& device, Allocator& allocator, CommandStream& stream,
                     GenerationSettings settings);

    // The vendor's generator of the fsr and dlss modes; without one they make no picture.
    void set_generator(Generator generator) { generator_ = std::move(generator); }
    // How many pictures the present deadline has shown ahead of their frame, for the periodic line.
    void set_shown_ahead(std::function<std::uint64_t()> count) { shown_ahead_ = std::move(count); }
    // The writer of KS_FG_HUDSHOT's pictures.
    void set_window_shot(WindowShot shot) { window_shot_ = std::move(shot); }

    // The picture to show before the frame, or null. Records its making on the stream.
    Image* make(const GenerationFrame& frame);

    // From the picture in between to the frame, as the last `make` measured it.
    std::chrono::nanoseconds half() const { return half_; }
    GenerationMode mode() const { return settings_.mode; }
    const GenerationCounters& counters() const { return counters_; }
    Image* hudless() const { return hudless_.get(); }
    Image* picture() const { return picture_.get(); }

private:
    void retire();
    void hud_shot(const GenerationFrame& frame);
    void make_images(const Image& window);

    const Device& device_;
    Allocator& allocator_;
    CommandStream& stream_;
    const GenerationSettings settings_;
    std::shared_ptr<Image> picture_, hudless_;
    std::optional<std::chrono::steady_clock::time_point> previous_start_;
    std::chrono::nanoseconds half_{};
    VkPresentModeKHR last_mode_ = VK_PRESENT_MODE_FIFO_KHR;
    bool needs_upscaler_said_ = false, display_said_ = false;
    bool made_last_ = false;  // the previous present made a picture
    Generator generator_;
    std::function<std::uint64_t()> shown_ahead_;
    WindowShot window_shot_;
    std::optional<std::int64_t> hud_shot_;  // until it is taken
    GenerationCounters counters_;
};

}  // namespace ks::gfx::vk
