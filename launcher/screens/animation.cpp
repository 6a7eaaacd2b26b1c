/*
 * Plain arithmetic on times, positions and texts: the caller passes in the seconds gone by and
 * applies what comes back. cubic_out() shapes both the bump and the fades, and the text readers
 * return nothing when a part they need is missing.
 */
#include "launcher/screens/animation.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "launcher/model/view_model.h"

namespace ks::launcher {
namespace {

constexpr float bump_peak_dp = 8;
constexpr float bump_peak_at = 0.35f;  // of the bump's time
constexpr float follow_rate = 22;      // per second

// Reads the number right behind the first `prefix` and stops at the first character that is not
// part of it, so "translateY(-58dp)" gives -58. An empty prefix matches at the start of the text.
std::optional<float> number_after(std::string_view text, std::string_view prefix) {
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    const char* begin = text.data() + at + prefix.size();
    float value = 0;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc{} ? std::optional(value) : std::nullopt;
}

}  // namespace

float cubic_out(float t) {
    t = std::clamp(t, 0.0f, 1.0f) - 1;
    return t * t * t + 1;
}

std::optional<Placement> parse_transform(std::string_view text) {
    const auto y = number_after(text, "translateY(");
    const auto scale = number_after(text, "scale(");
    if (!y || !scale)
        return std::nullopt;
    return Placement{*y, *scale};
}

std::optional<Bump> parse_bump(std::string_view text) {
    const std::size_t at = text.find("bump-");
    // All eight characters of a name like "bump-r-a" must be there before the letters at 5 and 7
    // are read.
    if (at == std::string_view::npos || text.size() < at + 8)
        return std::nullopt;
    Bump bump;
    bump.seconds = number_after(text, "").value_or(0.25f);
    bump.direction = text[at + 5] == 'l' ? -1 : 1;
    bump.phase = text[at + 7];
    return bump;
}

float bump_offset(const Bump& bump, double elapsed) {
    const float t = static_cast<float>(elapsed) / bump.seconds;
    if (t <= 0 || t >= 1)
        return 0;
    const float shape = t < bump_peak_at ? cubic_out(t / bump_peak_at)
                                         : 1 - cubic_out((t - bump_peak_at) / (1 - bump_peak_at));
    return static_cast<float>(bump.direction) * bump_peak_dp * shape;
}

// The first call jumps to the target. After that, the distance kept depends on time and not on the
// number of frames: 0.1 s leaves exp(-2.2), about 11 %.
float Follower::follow(float target, double delta) {
    if (!started) {
        started = true;
        value = target;
    }
    const float keep = std::exp(-follow_rate * static_cast<float>(std::max(delta, 0.0)));
    value = target + (value - target) * keep;
    if (std::abs(value - target) < 0.001f)
        value = target;
    return value;
}

float leaving_opacity(double since) {
    return 1 - cubic_out(static_cast<float>(since / leaving_seconds));
}

float entering_opacity(double since) {
    return cubic_out(static_cast<float>(since / leaving_seconds));
}

void transform_vertices(ImDrawList& list, int first_vertex, ImVec2 pivot, float scale,
                        ImVec2 offset, float opacity) {
    // The factor is 256 so that full opacity changes nothing: 255 · 256 >> 8 is 255. Half gives
    // 255 · 128 >> 8 = 127.
    const int alpha_scale = static_cast<int>(std::clamp(opacity, 0.0f, 1.0f) * 256.0f);
    for (int i = first_vertex; i < list.VtxBuffer.Size; ++i) {
        ImDrawVert& vertex = list.VtxBuffer[i];
        vertex.pos.x = pivot.x + (vertex.pos.x - pivot.x) * scale + offset.x;
        vertex.pos.y = pivot.y + (vertex.pos.y - pivot.y) * scale + offset.y;
        const ImU32 alpha = (vertex.col >> IM_COL32_A_SHIFT) & 0xFF;
        const ImU32 scaled = (alpha * static_cast<ImU32>(alpha_scale)) >> 8;
        vertex.col = (vertex.col & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
    }
}

}  // namespace ks::launcher
