// The wide-screen rules' diagnostic lines and files, all off unless KS_UW_LOG (or QRVE_UW_LOG when
// that is unset) is set: what the rules saw and changed, each kind of line once per distinct text
// or for the first few draws; the capture of one frame's every draw while a file "uw_capture"
// exists in the temporary folder; and the two files read there every 30 frames: "uw_skip" (vertex
// program numbers whose draws are left out, or negated fragment program numbers) and "uw_dump"
// (a vertex program number whose draws print all their uniform floats).
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/files.h"
#include "gfx/vulkan/replay/profile_hooks_wide.h"

namespace ks::gfx::vk {

struct WideLogSettings {
    bool on = false;
    Path folder = ".";  // TEMP, or the working folder when that is unset or empty

    static WideLogSettings from_environment();
};

class WideDiagnostics {
public:
    using Sink = std::function<void(const std::string&)>;

    explicit WideDiagnostics(WideLogSettings settings, Sink sink = {});

    // One comparison, for the draw path to ask before it gathers anything.
    bool on() const { return settings_.on; }

    // A new frame: the capture begins or ends, and the skip and dump files are read again every
    // 30 frames (or when the frame number went back).
    void frame_started(std::int64_t frame);

    // Whether a draw of these program numbers is left out.
    bool skipped(std::uint32_t vertex_program, std::uint32_t fragment_program) const;
    // Whether a draw of this vertex program prints its uniform floats (the first five, later
    // only while capturing); counts the draw.
    bool dumps(std::uint32_t vertex_program);
    bool capturing() const { return capturing_; }
    // Raised as a capture begins, for the present to save that frame's picture; answered once.
    bool take_trigger() { return std::exchange(triggered_, false); }

    // The rules' notes of one draw, and their line when they changed it.
    void noted(const WideChange& change, std::uint32_t vertex_program,
               std::uint32_t fragment_program);
    // The viewport and scissor line of a draw, once per distinct text.
    void viewport(std::uint32_t vertex_program, std::uint32_t fragment_program,
                  const std::string& text);
    // A capture or dump line, as it stands (the caller asked `capturing` or `dumps`).
    void write(const std::string& line) const;

private:
    enum Kind : std::uint8_t { full_screen, quad_extent, effect, layer_uv, kinds };
    void first_few(Kind kind, int most, const std::string& line);
    void once(std::unordered_set<std::string>& seen, std::size_t most, const char* prefix,
              std::uint32_t vertex_program, std::uint32_t fragment_program,
              const std::string& text);

    WideLogSettings settings_;
    Sink sink_;
    std::int64_t frame_ = 0;
    bool capturing_ = false;
    bool triggered_ = false;
    std::int64_t files_read_at_ = -1;
    std::vector<std::int64_t> skip_;
    std::int64_t dump_ = -1;
    int dumped_ = 0;
    std::array<int, kinds> counts_{};
    std::unordered_set<std::string> quads_seen_, layers_seen_, viewports_seen_;
};

}  // namespace ks::gfx::vk
