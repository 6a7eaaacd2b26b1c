/*
 * Picks SDR, HDR10 or scRGB for the swapchain and turns brightness in nits into the numbers the
 * HDR shader scales and clips by. choose() starts the polling; from then on query() runs on the
 * polling thread as well and leaves its results in two atomics, which choose() and levels() read
 * at their next call. The levels have to be worked out first, since hdr_constants and hdr_headroom
 * both take them.
 */
#include "gfx/vulkan/present/hdr.h"

#include <algorithm>
#include <cmath>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

// The output's unit: PQ's 1.0 is 10000 nits, scRGB's 1.0 is 80.
float unit_nits(ColourClass colour) { return colour == ColourClass::hdr10 ? 10000.0f : 80.0f; }

// At most 63 characters of the display's name, cut where a character begins.
std::string monitor_name(std::string_view name) {
    constexpr std::size_t most = 63;
    std::size_t end = 0, characters = 0;
    // Each turn takes one byte and the continuation bytes (10xxxxxx) behind it, so a UTF-8
    // character of two to four bytes counts once and is never split.
    while (end < name.size() && characters < most) {
        ++end;
        while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            ++end;
        ++characters;
    }
    return std::string(name.substr(0, end));
}

}  // namespace

HdrSettings HdrSettings::from_options(const options::gfx_options& options) {
    // A value outside its range, or not a number, becomes 0 and so automatic; it is not pulled to
    // the nearest limit. A paper white of 50 gives the desktop's brightness, not 80.
    const auto within = [](float value, float low, float high) {
        return value >= low && value <= high ? value : 0.0f;
    };
    return {.mode = options.hdr,
            .format = options.hdr_format,
            .paper_white = within(options.hdr_paper_white, 80, 1000),
            .peak = within(options.hdr_peak, 80, 10000),
            .srgb_curve = options.hdr_gamma == options::HdrGamma::srgb};
}

const char* colour_class_name(ColourClass colour) {
    switch (colour) {
    case ColourClass::hdr10: return "HDR10 (10 bits, PQ, BT.2020)";
    case ColourClass::scrgb: return "scRGB (16-bit floating point, linear)";
    case ColourClass::sdr: break;
    }
    return "SDR (8 bits, sRGB)";
}

HdrLevels hdr_levels(const HdrSettings& settings, float desktop_white_nits) {
    const float white = settings.paper_white > 0 ? settings.paper_white : desktop_white_nits;
    const float peak = settings.peak > 0 ? settings.peak : 1000;
    // The top is never below white, or the pass would clip white itself: paper white 500 with peak
    // 400 gives 500 for both.
    return {white, std::max(white, peak)};
}

HdrConstants hdr_constants(ColourClass colour, const HdrSettings& settings,
                           const HdrLevels& levels) {
    const float unit = unit_nits(colour);
    // With white at 240 nits and the top at 1000, HDR10 gets scale 0.024 and top 0.1, scRGB gets
    // 3.0 and 12.5.
    return {.scale = levels.white / unit,
            .pq = colour == ColourClass::hdr10 ? 1 : 0,
            .srgb = settings.srgb_curve ? 1 : 0,
            .top = levels.top / unit};
}

std::int32_t hdr_headroom(ColourClass colour, const HdrSettings& settings,
                          const HdrLevels& levels) {
    // The negated comparison refuses a white that is not a number along with zero, ahead of the
    // division.
    if (colour == ColourClass::sdr || !(levels.white > 0))
        return 0;
    // Rounded to the nearest eighth: 1000 over 240 nits is 33.3 eighths, giving 33. Below 9 the
    // top is less than about an eighth above white.
    const int ratio = static_cast<int>(levels.top / levels.white * 8 + 0.5f);
    if (ratio < 9)
        return 0;
    // The limit of 1000 keeps the ratio within the low ten bits, clear of the curve's bit.
    return std::min(ratio, 1000) | (settings.srgb_curve ? 1 << 30 : 0);
}

HdrOutput::HdrOutput(HdrSettings settings, const SurfaceFormats& formats,
                     const SurfaceSource& surface)
    : settings_(settings), formats_(formats), surface_(surface) {}

HdrOutput::~HdrOutput() {
    {
        // Set under the lock, so the thread cannot check the flag, miss the wake-up and then sleep
        // out its whole second.
        const std::scoped_lock hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.id() != 0)
        thread_.join();
}

ColourClass HdrOutput::choose() {
    if (settings_.mode == options::Hdr::off || refused_)
        return ColourClass::sdr;
    const bool scrgb = settings_.format == options::HdrFormat::scrgb;
    // Checked ahead of the display: without the format even the forced mode gives SDR, and no
    // thread is started.
    if ((scrgb ? formats_.scrgb : formats_.hdr10).format == VK_FORMAT_UNDEFINED) {
        if (!std::exchange(offer_said_, true)) {
            core::buffered_printf(
                "nvn_vk_hdr: the driver offers no %s swapchain for this window: the picture goes "
                "out as SDR\n",
                scrgb ? "scRGB" : "HDR10");
            core::stdout_buffer_flush();
        }
        return ColourClass::sdr;
    }
    // query() leaves 0 or 1 even when the reading fails, so this block runs once. The forced mode
    // needs it too, because levels() uses the desktop's white. If the thread does not start, the
    // state stays as last read.
    if (display_hdr_ == -1) {
        query();
        Result<platform::Thread> started = platform::Thread::start(
            {.name = "hdr query", .priority = platform::Priority::lowest}, [this] { run(); });
        if (started)
            thread_ = std::move(*started);
    }
    if (settings_.mode == options::Hdr::on || display_hdr_ == 1)
        return scrgb ? ColourClass::scrgb : ColourClass::hdr10;
    return ColourClass::sdr;
}

void HdrOutput::report(ColourClass colour, Extent extent) {
    if (static_cast<int>(colour) == reported_)
        return;
    reported_ = static_cast<int>(colour);
    core::buffered_printf("nvn_vk_hdr: the picture goes out as %s, %ux%u\n",
                          colour_class_name(colour), extent.width, extent.height);
    core::stdout_buffer_flush();
}

HdrLevels HdrOutput::levels() {
    const HdrLevels levels = hdr_levels(settings_, white_nits_);
    if (levels.white != printed_.white || levels.top != printed_.top) {
        printed_ = levels;
        core::buffered_printf(
            "nvn_vk_hdr: the game's white is %.0f nits (%s), its values read with %s; the scene's "
            "bright parts go up to %.0f nits (%s)\n",
            levels.white,
            settings_.paper_white > 0 ? "hdr_paper_white"
                                      : "auto: the desktop's brightness of SDR programs",
            settings_.srgb_curve ? "the sRGB curve" : "gamma 2.2", levels.top,
            settings_.peak > 0 ? "hdr_peak" : "auto: 1000");
        core::stdout_buffer_flush();
    }
    return levels;
}

void HdrOutput::query() {
    const std::optional<DisplayHdrState> state = surface_.hdr_state();
    if (!state) {
        // Only -1 is replaced: after one good reading, a failed one keeps the last known state and
        // does not switch the output.
        int unknown = -1;  // a state never read counts as off
        display_hdr_.compare_exchange_strong(unknown, 0);
        return;
    }
    const int on = state->on ? 1 : 0;
    const float white = state->sdr_white_nits;
    const int was = display_hdr_.exchange(on);
    const float white_was = white_nits_.exchange(white);
    // The new values are stored by now; this only limits the line. A change from 240 to 240.3 nits
    // says nothing, nor does any change of white while HDR stays off.
    if (was == on && (!state->on || std::abs(white - white_was) <= 0.5f))
        return;
    const std::string name = state->monitor.empty() ? "?" : monitor_name(state->monitor);
    if (state->on)
        core::buffered_printf(
            "nvn_vk_hdr: monitor '%s': Windows HDR is on, SDR content brightness %.0f nits\n",
            name.c_str(), white);
    else
        core::buffered_printf("nvn_vk_hdr: monitor '%s': Windows HDR is off\n", name.c_str());
    core::stdout_buffer_flush();
}

void HdrOutput::run() {
    std::unique_lock hold(lock_);
    while (!stopping_) {
        wake_.wait_for(hold, 1s, [this] { return stopping_; });
        if (stopping_)
            return;
        // Reading the display without the lock lets the destructor set the flag meanwhile; the
        // loop sees it on its next check, before waiting again.
        hold.unlock();
        query();
        hold.lock();
    }
}

}  // namespace ks::gfx::vk
