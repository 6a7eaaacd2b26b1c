// HDR output: where the desktop shows the window's display in HDR (or graphics.ini asks for it),
// the game's SDR picture goes out as HDR10 or scRGB, its white at a chosen brightness and, where
// the game's scene texture holds values above white, those highlights restored up to a peak.
// This part decides the colour class, follows the display's state, and works out the numbers the
// HDR pass and the translated shaders use.
//
// The choice and the numbers are the render thread's; the display state is refreshed by a thread
// of its own and read without a lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/present/swapchain.h"
#include "options/gfx_options.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

struct HdrSettings {
    options::Hdr mode = options::Hdr::automatic;
    options::HdrFormat format = options::HdrFormat::hdr10;
    float paper_white = 0;    // nits, 80 to 1000; 0: the desktop's brightness of SDR programs
    float peak = 0;           // nits, 80 to 10000; 0: 1000
    bool srgb_curve = false;  // the game's values read with the sRGB curve, else gamma 2.2

    static HdrSettings from_options(const options::gfx_options& options);
};

const char* colour_class_name(ColourClass colour);

// What the HDR pass pushes, in its order.
struct HdrConstants {
    float scale = 0;  // the game's white in the output's unit
    std::int32_t pq = 0;
    std::int32_t srgb = 0;
    float top = 0;
    float rect[4] = {};  // the game's picture in the target; width 0 without a scene texture
};
static_assert(sizeof(HdrConstants) == 32);

// The game's white and the top of its highlights, in nits.
struct HdrLevels {
    float white = 80;
    float top = 1000;
};
HdrLevels hdr_levels(const HdrSettings& settings, float desktop_white_nits);

HdrConstants hdr_constants(ColourClass colour, const HdrSettings& settings,
                           const HdrLevels& levels);

// For the translated shaders' tone mapping: 8 times the headroom above white, 9 to 1000, with bit
// 30 for the sRGB curve; 0 for SDR or too little headroom.
std::int32_t hdr_headroom(ColourClass colour, const HdrSettings& settings, const HdrLevels& levels);

class HdrOutput {
public:
    // `surface` answers the display's state; `formats` are the pairs the surface offers.
    HdrOutput(HdrSettings settings, const SurfaceFormats& formats, const SurfaceSource& surface);
    ~HdrOutput();

    HdrOutput(const HdrOutput&) = delete;
    HdrOutput& operator=(const HdrOutput&) = delete;

    // The class the swapchain should have now. The first call reads the display's state and
    // starts the thread that reads it every second.
    ColourClass choose();
    // A swapchain of the class was made: says so when the class changed.
    void report(ColourClass colour, Extent extent);
    // The HDR pass cannot be made: SDR from now on.
    void refuse() { refused_ = true; }
    bool refused() const { return refused_; }

    // The levels now, with their line when they changed.
    HdrLevels levels();
    const HdrSettings& settings() const { return settings_; }

    // The display's state as last read; -1 before the first reading.
    int display_hdr() const { return display_hdr_; }
    // Reads the display's state, with a line when it changed.
    void query();

private:
    void run();

    const HdrSettings settings_;
    const SurfaceFormats formats_;
    const SurfaceSource& surface_;
    bool refused_ = false;
    bool offer_said_ = false;
    int reported_ = -1;
    HdrLevels printed_{0, 0};

    std::atomic<int> display_hdr_ = -1;
    std::atomic<float> white_nits_ = 80;

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    platform::Thread thread_;
};

}  // namespace ks::gfx::vk
