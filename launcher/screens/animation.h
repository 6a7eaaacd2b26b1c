// The screens' motion, computed here rather than by the interface library: easing curves, the
// title menu's row placement read from the model's transform texts, the settings rows' bump key
// frames, values that follow their targets, and the transform of what a control drew.
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

namespace ks::launcher {

float cubic_out(float t);

// "translateY(-58dp) scale(0.88)".
struct Placement {
    float y_dp = 0, scale = 1;
};
std::optional<Placement> parse_transform(std::string_view text);

// "0.25s cubic-out bump-r-a": a nudge to the left or right, whose last letter alternates so that
// each step starts it again.
struct Bump {
    float seconds = 0.25f;
    int direction = 1;  // -1 left, +1 right
    char phase = 'a';
};
std::optional<Bump> parse_bump(std::string_view text);

// The bump's offset in dp, `elapsed` seconds after it started: out to its peak and back, 0 once
// over.
float bump_offset(const Bump& bump, double elapsed);

// A value that follows its target, most of the way in about a tenth of a second.
struct Follower {
    float value = 0;
    bool started = false;

    float follow(float target, double delta);
};

// The screen's opacity while it leaves (1 to 0 over `leaving_seconds`) or enters (0 to 1).
float leaving_opacity(double since);
float entering_opacity(double since);

// Scales the vertices that `list` received from `first_vertex` on about `pivot`, moves them by
// `offset` and multiplies their alpha by `opacity`.
void transform_vertices(ImDrawList& list, int first_vertex, ImVec2 pivot, float scale,
                        ImVec2 offset, float opacity);

}  // namespace ks::launcher
