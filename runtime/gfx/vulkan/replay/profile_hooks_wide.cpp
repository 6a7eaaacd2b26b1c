/*
 * Works out how one draw must change when the screen is wider than the game's native picture. The
 * result is a description: replacement bytes for a uniform binding, replacement vertices, a
 * scissor or a request for side bars. Nothing here writes to guest memory or issues a draw.
 * wide_rules tries the rules in a fixed order, and each recognises its draws from matrices, vertex
 * layout and projected extents, declining by returning an empty change. Only the 2D layer rule
 * keeps state, in the caller's WideFrame, so draws have to arrive in the order the frame makes
 * them. The remaining functions compute vertex ranges and bar rectangles from their arguments
 * alone.
 */
#include "gfx/vulkan/replay/profile_hooks_wide.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t rgb32f = 34, rgba32f = 46;
constexpr float tiny = 0.0001f;
// These limits bound the vertex scans, which run on the CPU for each candidate draw. A draw with
// more vertices is left to the next rule, not measured in part.
constexpr std::int64_t most_quad_vertices = 1024, most_layer_vertices = 65536;
// Above this count a layer's texture coordinates are not rewritten, because that needs a copy of
// its vertices.
constexpr std::int64_t most_moved_vertices = 64;
// Three rgba32f attributes at offsets 0, 16 and 32, so 12 floats a vertex, with the texture
// coordinate's u at float 4 and v at float 5.
constexpr std::uint32_t layer_stride = 48;

// Floats of guest data; reading past the end gives none.
struct Floats {
    ByteView bytes;

    std::size_t count() const { return bytes.size() / sizeof(float); }
    // An index is good only when its whole float fits: in a 10-byte view index 1 reads, and index
    // 2 gives 0 because it would need 12 bytes. The memcpy lets the data have any alignment.
    float operator[](std::size_t i) const {
        float value = 0;
        if ((i + 1) * sizeof(float) <= bytes.size())
            std::memcpy(&value, bytes.data() + i * sizeof(float), sizeof value);
        return value;
    }
};

std::vector<std::uint8_t> copy_of(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

// A write past the end is dropped, so the copy keeps the size of the binding it replaces.
void put_float(std::vector<std::uint8_t>& bytes, std::size_t i, float value) {
    if ((i + 1) * sizeof(float) <= bytes.size())
        std::memcpy(bytes.data() + i * sizeof(float), &value, sizeof value);
}

float get_float(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return Floats{ByteView(bytes.data(), bytes.size())}[i];
}

// A binding the draw does not list comes back empty, which the rules' minimum sizes then reject.
ByteView binding(const WideDraw& draw, std::uint32_t n) {
    return n < draw.vertex_bindings.size() ? draw.vertex_bindings[n] : ByteView{};
}

// Without `offset` just the format is compared. With it the attribute must also lie in stream 0 at
// that offset.
bool attribute_is(const WideDraw& draw, std::size_t k, std::uint32_t format,
                  std::optional<std::uint32_t> offset = std::nullopt) {
    if (k >= draw.attributes.size())
        return false;
    const WideAttribute& a = draw.attributes[k];
    return a.format == format && (!offset || (a.stream == 0 && a.offset == *offset));
}

// The range's vertices, when there are at most `most` of them and stream 0 holds them all.
std::optional<std::pair<std::int64_t, std::int64_t>> held_range(const WideDraw& draw,
                                                                std::int64_t most) {
    // The signs and the order of the range are tested before the cast to unsigned, where a
    // negative end would turn into a huge count. With stride 48, the range 0 to 4 needs 192 bytes
    // in stream 0.
    if (!draw.range || draw.stride == 0)
        return std::nullopt;
    const auto [first, end] = *draw.range;
    if (first < 0 || end <= first || end - first > most ||
        std::uint64_t(end) * draw.stride > draw.stream0.size())
        return std::nullopt;
    return draw.range;
}

// Needs an `i` from held_range, as subspan does no checking of its own. The view ends with the
// vertex, so reading past the stride gives 0 and not a float of the next vertex.
Floats vertex(const WideDraw& draw, std::int64_t i) {
    return {draw.stream0.subspan(std::size_t(i) * draw.stride, draw.stride)};
}

bool near(float a, float b, float within) { return std::fabs(a - b) <= within; }

bool frag_reads_screen_texture(const WideDraw& draw, int width) {
    for (const auto& texture : draw.fragment_textures) {
        if (!texture || !texture->flat)
            continue;
        const int w = int(texture->width);
        // Reduced copies of the screen count too. For a width of 1720 these are 1720, 860 and 430,
        // each give or take one texel for rounding; heights are not compared.
        for (const int of : {width, width / 2, width / 4})
            if (std::abs(w - of) <= 1)
                return true;
    }
    return false;
}

bool tex0_is_full_frame(const WideProfile& profile, const WideDraw& draw) {
    // A draw that does not blend, or that binds more than two fragment textures, is accepted
    // without a look at the texture's size. For the others an unresolved texture 0 means no.
    if (!draw.blends || draw.fragment_bindings > 2)
        return true;
    if (!draw.texture0)
        return false;
    const WideTexture& t = *draw.texture0;
    return std::ranges::any_of(profile.full_frame_textures, [&](const TextureSize& size) {
        return t.width == size.width && t.height == size.height;
    });
}

// Rule A: a full-screen orthographic quad of a fixed width made full screen.
std::optional<WideChange> full_screen_quad(const WideProfile& profile, const WideDraw& draw) {
    const ByteView bytes = binding(draw, profile.full_screen_binding);
    if (bytes.size() < 64 || bytes.size() > 256 || draw.stride != 12 ||
        !attribute_is(draw, 0, rgb32f))
        return std::nullopt;
    const Floats f{bytes};
    // The x scale f[0] is read as 2560 / m, and an f[0] of 1 or less gives 0, which fails the
    // range test and avoids a division by zero. A scale of 1.5 gives m of about 1706.7, and its
    // offset f[3] must then be 0.75, since 0.75 * 1706.7 is 1280.
    const float m = f[0] <= 1 ? 0 : 2560 / f[0];
    if (!(m >= 1281 && m <= 8192) || !near(f[3] * m, 1280, 1) || f[1] != 0 ||
        !near(f[5], 2, tiny) || !near(f[7], 1, tiny) || f[12] != 0 || f[13] != 0 || f[14] != 0 ||
        f[15] != 1 || int(m) == 0)
        return std::nullopt;
    WideChange change{.rule = WideRule::full_screen_quad, .binding = profile.full_screen_binding};
    change.binding_bytes = copy_of(bytes);
    // Gives x the scale 2 and offset 1 that the y row was just checked to have. Vertex x from -1
    // to 0, which the scale 1.5 and offset 0.75 placed at -0.75 to 0.75, now reaches -1 to 1.
    put_float(change.binding_bytes, 0, 2.0f);
    put_float(change.binding_bytes, 3, 1.0f);
    return change;
}

// Rule B: a 2D quad placed by a matrix, stretched to the wide picture or given side bars.
WideChange quad_2d(const WideProfile& profile, const WideDraw& draw, std::vector<WideNote>& notes) {
    // F is the factor by which x must grow to fill the screen: 1720 / 1280 is 1.34375.
    const float W = draw.screen_width, F = W / profile.native_width;
    const ByteView bytes = binding(draw, profile.quad_binding);
    if (bytes.size() < 128 || bytes.size() > 256)
        return {};
    const Floats f{bytes};
    const float v = f[31];
    // Diagnostics only. The notes reach the caller even when this rule declines, because
    // wide_rules hands them on with whichever later rule's result it returns.
    if (draw.log && draw.stride == 32 && attribute_is(draw, 0, rgba32f) && !draw.stream0.empty() &&
        f[28] == 0 && f[29] == 0 && f[31] == 1) {
        const Floats s0{draw.stream0};
        notes.push_back(
            {WideNote::quad_seen,
             fmt::format("v0 {:.2f},{:.2f} M {:.3f} {:.3f} {:.3f} {:.3f} | {:.3f} {:.3f} {:.3f} "
                         "{:.3f} | w {:.2f} {:.2f} {:.2f} {:.2f} col {:.2f} {:.2f} {:.2f} vp "
                         "{:g},{:g}",
                         s0[0], s0[1], f[16], f[17], f[18], f[19], f[20], f[21], f[22], f[23],
                         f[28], f[29], f[30], f[31], f[0], f[1], f[2], draw.viewport.x,
                         draw.viewport.width)});
    }
    // Floats 16 to 31 are the matrix, row by row: x, y, z, w. `affine` still lets w depend on z
    // through f[30]; `flat` adds that x and y are not mixed by a rotation; `planar` allows
    // rotation but wants z to have no effect and w to be 1.
    const bool affine = std::fabs(f[28]) <= tiny && std::fabs(f[29]) <= tiny && v > tiny;
    const bool flat = affine && f[16] != 0 && f[21] != 0 && std::fabs(f[17]) <= tiny * v &&
                      std::fabs(f[20]) <= tiny * v;
    const bool planar = std::fabs(f[30]) <= tiny && std::fabs(v - 1) < tiny &&
                        std::fabs(f[18]) <= tiny && std::fabs(f[22]) <= tiny;
    if (!affine || !(flat || (planar && std::fabs(f[17]) + std::fabs(f[16]) > tiny &&
                              std::fabs(f[21]) + std::fabs(f[20]) > tiny)))
        return {};
    if (draw.stride != 32 || !attribute_is(draw, 0, rgba32f) || !attribute_is(draw, 5, rgba32f))
        return {};
    const auto range = held_range(draw, most_quad_vertices);
    if (!range)
        return {};
    // The bounds start inverted, so the first vertex sets all four.
    float xmin = std::numeric_limits<float>::max(), xmax = -xmin, ymin = xmin, ymax = -xmin;
    for (std::int64_t i = range->first; i < range->second; ++i) {
        const Floats p = vertex(draw, i);
        const float w = f[30] * p[2] + f[28] * p[0] + f[29] * p[1] + v;
        // One vertex at or behind the eye makes the divided extents meaningless, so the whole draw
        // is declined.
        if (w <= tiny)
            return {};
        const float x = (f[18] * p[2] + f[16] * p[0] + f[17] * p[1] + f[19]) / w;
        const float y = (f[22] * p[2] + f[20] * p[0] + f[21] * p[1] + f[23]) / w;
        xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    // The quad already reaches both edges of the wide picture, and scaling it would push its sides
    // out of view.
    if (xmin <= -0.995f && xmax >= 0.995f)
        return {};
    const bool screen = frag_reads_screen_texture(draw, int(W + 0.5f));
    // Quads that sample the screen's own picture need to cover a little less of the height to
    // count as full height.
    const float H = screen ? 0.9f : 0.98f;
    // The quad's width in units of 1280 pixels. With W 1720, x from -0.744 to 0.744 covers 1280
    // pixels and gives a span of 1.
    const float span = (xmax - xmin) * W / 2560;
    // Twice the distance of the quad's centre from the middle of the screen, in clip units.
    const float off = std::fabs(xmax + xmin);
    if (draw.log && ymin <= -H && ymax >= H)
        notes.push_back({WideNote::quad_extent,
                         fmt::format("x {:.3f}..{:.3f} y {:.3f}..{:.3f} span {:.3f} scr {}", xmin,
                                     xmax, ymin, ymax, span, int(screen))});
    // The native picture's edges lie at -K and K on the wide screen: 1280 / 1720 is 0.744.
    const float K = profile.native_width / W;
    const bool centred_full = flat && ymin <= -H && ymax >= H && off <= 0.06f && span >= 0.85f;
    const bool centred_native = flat && planar && off <= 0.04f && std::fabs(span - 1) <= 0.03f &&
                                (ymin <= -0.95f || ymax >= 0.95f) && ymax - ymin >= 0.45f;
    // Full-height quads tied to an edge of the native picture: one that starts or ends there and
    // crosses the middle, or a half that runs from about that edge to about the middle. Limits of
    // 0.95 keep out halves that already reach the wide screen's edge.
    const bool edge = planar && ymin <= -0.98f && ymax >= 0.98f &&
                      ((std::fabs(K + xmin) < 0.08f && xmax >= 0.5f) ||
                       (std::fabs(xmax - K) < 0.08f && xmin <= -0.5f) ||
                       (xmin <= 0.05f - K && xmin > -0.95f && xmax >= -0.1f && xmax <= 0.2f) ||
                       (xmin >= -0.2f && xmin <= 0.1f && xmax >= K - 0.05f && xmax < 0.95f));
    if (!centred_full && !centred_native && !edge)
        return {};
    // An untinted quad showing a full-frame picture is not stretched; it keeps its shape and asks
    // for bars beside it. This change has no binding, so wide_rules does not stop here and still
    // tries the later rules.
    if (centred_full && std::fabs(f[31] - 1) < tiny && f[0] == 1 && f[1] == 1 && f[2] == 1 &&
        std::fabs(f[21] - 2) < tiny && std::fabs(f[19] * W - profile.native_width) < 1 &&
        tex0_is_full_frame(profile, draw))
        return {.rule = WideRule::quad_2d, .side_bars_for = W};
    WideChange change{.rule = WideRule::quad_2d, .binding = profile.quad_binding};
    change.binding_bytes = copy_of(bytes);
    // The whole x row is scaled, its offset f[19] included, so the quad grows about the screen's
    // centre: -0.744 to 0.744 becomes -1 to 1. The y and w rows stay as they are.
    for (std::size_t i = 16; i < 20; ++i)
        put_float(change.binding_bytes, i, f[i] * F);
    return change;
}

// Rule C: a 3D effect seen through a perspective projection that covers only the native width.
std::optional<WideChange> effect_3d(const WideProfile& profile, const WideDraw& draw,
                                    std::vector<WideNote>& notes) {
    const float W = draw.screen_width, F = W / profile.native_width;
    // Only draws over the full wide viewport at native height qualify, so effects rendered into
    // smaller passes are left alone.
    if (!near(draw.viewport.width, W, 0.5f) ||
        !near(draw.viewport.height, profile.native_height, 0.5f) ||
        !attribute_is(draw, 0, rgb32f, 0) || draw.stride < 12 || draw.stream0.empty())
        return std::nullopt;
    const ByteView pb = binding(draw, profile.projection_binding);
    const ByteView vb = binding(draw, profile.view_binding);
    if (pb.size() < 128 || pb.size() > 4096 || vb.size() < 48)
        return std::nullopt;
    // The projection binding holds the view in floats 0 to 11 and the projection in 16 to 31. The
    // other binding is read as the inverse view.
    const Floats p{pb}, view{vb};
    // A perspective whose w row is 0, 0, -1, 0, so clip w is the distance in front of the eye.
    // Off-centre terms p[18] and p[22] are allowed.
    if (!(p[16] > 0.1f && p[21] > 0.1f && std::fabs(p[17]) <= tiny && std::fabs(p[20]) <= tiny &&
          std::fabs(p[28]) <= tiny && std::fabs(p[29]) <= tiny && std::fabs(1 + p[30]) <= 0.05f &&
          std::fabs(p[31]) <= tiny))
        return std::nullopt;
    // An inverse view with practically no translation is declined.
    if (std::fabs(view[3]) + std::fabs(view[7]) + std::fabs(view[11]) <= 0.01f)
        return std::nullopt;
    // The inverse view times the view is the identity.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Only the 3x3 rotations are multiplied. The match is what shows that both bindings
            // hold the matrices this rule takes them for, before it changes one of them.
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += p[std::size_t(r * 4 + k)] * view[std::size_t(k * 4 + c)];
            if (!near(sum, r == c ? 1.0f : 0.0f, 0.005f))
                return std::nullopt;
        }
    const auto range = held_range(draw, most_quad_vertices);
    if (!range)
        return std::nullopt;
    float xmin = std::numeric_limits<float>::max(), xmax = -xmin, ymin = xmin, ymax = -xmin;
    float zmin = xmin, zmax = -xmin;
    for (std::int64_t i = range->first; i < range->second; ++i) {
        const Floats q = vertex(draw, i);
        float e[3];
        for (int r = 0; r < 3; ++r)
            e[r] = p[std::size_t(r * 4)] * q[0] + p[std::size_t(r * 4 + 1)] * q[1] +
                   p[std::size_t(r * 4 + 2)] * q[2] + p[std::size_t(r * 4 + 3)];
        // The eye looks along negative z, so a vertex closer than 0.1, or behind the eye, declines
        // the draw before the division by w.
        if (e[2] >= -0.1f)
            return std::nullopt;
        const float w = p[28] * e[0] + p[29] * e[1] + p[30] * e[2] + p[31];
        if (w <= 0.05f)
            return std::nullopt;
        const float x = (p[16] * e[0] + p[17] * e[1] + p[18] * e[2] + p[19]) / w;
        const float y = (p[20] * e[0] + p[21] * e[1] + p[22] * e[2] + p[23]) / w;
        xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
        zmin = std::min(zmin, e[2]), zmax = std::max(zmax, e[2]);
    }
    // The extents as they would be after widening. The draw must fill the height, not yet the
    // width, and its depth spread must be under half its farthest distance: z from -10 to -6
    // passes, -10 to -4 does not. Once widened it has to cover the screen about its centre, or one
    // half of it ending near the middle.
    const float Fx = F * xmax, Fn = F * xmin;
    if (!(ymin <= -0.95f && ymax >= 0.95f) || (xmin <= -0.995f && xmax >= 0.995f) ||
        !(zmax - zmin < -0.5f * zmin) ||
        !((std::fabs(Fx + Fn) < 0.3f && Fn < -0.85f && Fx > 0.85f) ||
          (Fn < -0.85f && std::fabs(Fx) < 0.25f) || (Fx > 0.85f && std::fabs(Fn) < 0.25f)))
        return std::nullopt;
    WideChange change{.rule = WideRule::effect_3d, .binding = profile.projection_binding};
    change.binding_bytes = copy_of(pb);
    // Scaling the projection's x row widens the result after the view is applied, so the view in
    // the same binding stays untouched.
    for (std::size_t i = 16; i < 20; ++i)
        put_float(change.binding_bytes, i, p[i] * F);
    if (draw.log)
        notes.push_back({WideNote::effect,
                         fmt::format("nx {:.3f}..{:.3f} ny {:.3f}..{:.3f} vz {:.2f}..{:.2f} scale "
                                     "{:.4f}",
                                     xmin, xmax, ymin, ymax, zmin, zmax, F)});
    return change;
}

// Bounds of a layer in its own pixel coordinates and of its texture coordinates. The other members
// are initialised from `left`, so it has to stay first.
struct Extents {
    float left = std::numeric_limits<float>::max(), right = -left, top = left, bottom = -left;
    float u_min = left, u_max = -left, v_min = left, v_max = -left;
};

// Rule D: the 2D layers, placed on the wide picture by where their elements are.
WideChange layer_2d(const WideProfile& profile, const WideDraw& draw, WideFrame& flags,
                    std::vector<WideNote>& notes) {
    const float native = profile.native_width, tall = profile.native_height;
    if (draw.attributes.size() < 9 || !attribute_is(draw, 0, rgba32f, 0) ||
        !attribute_is(draw, 5, rgba32f, 16) || !attribute_is(draw, 8, rgba32f, 32) ||
        draw.stride != layer_stride || draw.stream0.empty())
        return {};
    const ByteView ob = binding(draw, profile.layer_binding);
    const ByteView tb = binding(draw, profile.transform_binding);
    if (ob.size() < 32 || ob.size() > 256 || tb.size() < 32)
        return {};
    const Floats O{ob}, T{tb};
    // G is the width the layer's projection spans. The second test wants layer x 0 to n, the
    // native width, centred in it: with G 1720, x 0 lands on pixel 220 and x 1280 on pixel 1500. A
    // scale of zero or less gives G 0 and is declined.
    const float G = O[0] <= 0 ? 0 : 2 / O[0];
    if (G < native + 1 || !near(O[3] * G + native, 0, 0.5f))
        return {};
    const auto range = held_range(draw, most_layer_vertices);
    if (!range)
        return {};
    Extents e;
    for (std::int64_t i = range->first; i < range->second; ++i) {
        const Floats q = vertex(draw, i);
        // The transform's first two rows place a vertex in layer pixels, with y growing downwards.
        const float x = T[0] * q[0] + T[1] * q[1] + T[2] * q[2] + T[3];
        const float y = T[4] * q[0] + T[5] * q[1] + T[6] * q[2] + T[7];
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        e.u_min = std::min(e.u_min, q[4]), e.u_max = std::max(e.u_max, q[4]);
        e.v_min = std::min(e.v_min, q[5]), e.v_max = std::max(e.v_max, q[5]);
    }
    const std::int64_t vertices = range->second - range->first;
    if (draw.log && (e.left > native - 1 || e.right - e.left > 900 || e.right < 1 ||
                     !near(draw.viewport.width, G, 0.5f)))
        notes.push_back(
            {WideNote::layer_seen,
             fmt::format("x {:.0f}..{:.0f} y {:.0f}..{:.0f} uv {:.3f}..{:.3f} {:.3f}..{:.3f} vp "
                         "{:g},{:g} pass {}x{}",
                         e.left, e.right, e.top, e.bottom, e.u_min, e.u_max, e.v_min, e.v_max,
                         draw.viewport.x, draw.viewport.width, draw.pass_width, draw.pass_height)});

    // The first qualifying layer of a new frame clears the flags. Before that, a finished frame
    // that had a wide layer but no HUD is remembered, and that number has to survive the reset.
    if (flags.frame != draw.frame) {
        if (flags.wide_layer_seen && !flags.hud_seen)
            flags.last_wide_layer_frame = flags.frame;
        const std::int64_t last = flags.last_wide_layer_frame;
        flags = {.frame = draw.frame, .last_wide_layer_frame = last};
    }
    // True up to four frames after such a frame: if it was frame 100, until frame 104. It keeps
    // elements from jumping to the edges when they are drawn before the wide layer.
    const bool wide_last_frame =
        flags.last_wide_layer_frame >= 0 && draw.frame - flags.last_wide_layer_frame <= 4;
    const float left = e.left, right = e.right, top = e.top, bottom = e.bottom;
    // `c` is twice the distance between the layer's centre and the native picture's centre, so a
    // limit of 40 means 20 pixels.
    const float w = right - left, height = bottom - top, c = std::fabs(right + left - native);
    // Besides setting the flag this ends a running banner. State 2 matches neither the tests for 0
    // nor those for 1, so no banner starts again in this frame.
    const auto wide_seen = [&] {
        flags.wide_layer_seen = true;
        if (flags.banner == 1)
            flags.banner = 2, flags.banner_word = 0;
    };
    const bool wide_surface = near(draw.viewport.width, G, 0.5f) &&
                              (!draw.target0_width || near(float(*draw.target0_width), G, 0.5f));
    // Such a scissor is already in wide coordinates and must not be shifted. Others are taken as
    // native coordinates.
    const bool covers_wide = draw.scissor_enabled && draw.scissor.x <= 0 &&
                             float(draw.scissor.x + draw.scissor.width) >= G - 0.5f;
    std::optional<PixelRectangle> moved;
    const auto move_scissor = [&] {
        if (draw.scissor_enabled && !covers_wide) {
            PixelRectangle s = draw.scissor;
            // The same shift that placement 3 gives layer x 0, so the scissor follows its element:
            // 440 pixels for G 1720.
            s.x += std::int32_t(G - native);
            moved = s;
        }
    };
    // An element near the top whose origin lies well beyond the native width, from 1390 for G
    // 1720, so its coordinates are already those of the wide picture.
    const bool top_element =
        bottom < 140 && 0.25f * (G - native) + native < T[3] && T[3] <= G + 0.5f;
    const bool reads_screen = !top_element && vertices <= most_moved_vertices && w > 1 &&
                              frag_reads_screen_texture(draw, int(G + 0.5f));
    // The placement: 0 anchors the layer to the left edge, 1 stretches the native width over the
    // whole target, 2 stretches a panel out to the right edge, 3 anchors to the right edge, 5
    // stretches a panel out to the left edge. A negative value means undecided.
    int L = -1;
    // A target or viewport of another width gets the native picture stretched over it. The frame's
    // flags are neither read nor set here.
    if (!wide_surface) {
        L = 1;
    } else {
        const ScreenBox& hud = profile.hud_box;
        if (std::fabs(T[3] - profile.hud_x) < profile.hud_reach &&
            std::fabs(T[7] - profile.hud_y) < profile.hud_reach && left >= hud.left_min &&
            right <= hud.right_max && top >= hud.top_min && bottom <= hud.bottom_max)
            flags.hud_seen = true;
        const bool banner_texture = draw.texture0 &&
                                    draw.texture0->width == profile.banner_texture.width &&
                                    draw.texture0->height == profile.banner_texture.height;
        // A banner starts only while neither the HUD nor a wide layer has been seen in this frame,
        // so the order of the draws matters.
        if (draw.hud_area == 0 && !flags.hud_seen && !flags.wide_layer_seen && flags.banner == 0 &&
            w >= profile.banner_min_width && w <= profile.banner_max_width &&
            height >= profile.banner_min_height && height <= profile.banner_max_height &&
            top >= profile.banner_min_top && top <= profile.banner_max_top &&
            right <= profile.banner_max_right && banner_texture)
            flags.banner = 1;

        const bool full_height = top <= 10 && bottom >= tall - 10;
        const float A = 0.25f * (G - native) + native;
        if ((c < 40 && w > 1150 && w < 1400) ||
            (c < 160 && left <= 10 && right >= native - 10 && w < G - 1 && full_height)) {
            L = 1;
            // A centred strip is stretched too, but only a full-height one marks the frame as
            // having a wide layer.
            if (full_height)
                wide_seen();
        } else if (c < 40 && w >= G - 1 && full_height) {
            // The layer is already as wide as the screen and centred. Returning here also skips
            // the scissor below, which would cut it to the native area.
            wide_seen();
            return {};
        } else if (left < 1 && right > G - 1 && top < 1 && bottom > tall - 1) {
            wide_seen();
            // This layer runs from 0 to G in its own coordinates, so anchoring it to the left
            // makes it cover the screen exactly.
            L = 0;
        }
        // Panels that end at, or cross, one side of the native picture would show a cut edge on
        // the wide screen. They are stretched to the screen's edge on that side while their inner
        // edge stays in place.
        if (L < 0 && flags.banner == 0 && height >= 200) {
            if ((std::fabs(T[3] - native) < 0.5f && right > native - 1 && right < native + 1 &&
                 left > 320 && native - left > 1) ||
                (right > native + 20 && left > 320 && left < native - 20)) {
                wide_seen();
                L = 2;
            } else if ((left > -1 && left < 1 && std::fabs(T[3]) < 0.5f && right > 1 &&
                        right < 960) ||
                       (left < -20 && right > 20 && right < 960)) {
                wide_seen();
                L = 5;
            }
        }
        if (L < 0) {
            // Sets the flag directly and not through wide_seen, so a large panel does not end a
            // running banner.
            if (!flags.hud_seen && w >= 300 && top >= 40 && height >= 250 && bottom <= 680)
                flags.wide_layer_seen = true;
            // Whether small elements may leave the centred picture for the screen's edges. A
            // nonzero `hud_area` forbids it; otherwise the HUD must have been seen in this frame,
            // or no wide layer in this frame or the last few.
            const bool P = draw.hud_area == 0 &&
                           (flags.hud_seen || (!flags.wide_layer_seen && !wide_last_frame));
            if (flags.banner == 1) {
                // A large element sets the side that later elements of the banner follow, 1 for
                // left and 2 for right. A smaller centred one clears it, and elements are then
                // placed by their own position.
                if (w >= 450 && top >= 40 && height >= 400 && bottom <= 680)
                    flags.banner_word =
                        left >= 1275 || (right >= 1260 && w >= 1050 && left >= 30) ? 2 : 1;
                else if (w >= 300 && height >= 150 && left > 100 && right < 1180 && c < 60)
                    flags.banner_word = 0;
                if (top >= 600 && left >= 750 && right <= 1300) {
                    flags.banner_word = 0;
                    L = 3;
                } else if (flags.banner_word == 1) {
                    L = 0;
                } else if (flags.banner_word == 2) {
                    L = 3;
                } else if (left >= -20 && right <= 560 && bottom <= 160) {
                    L = 0;
                } else if (bottom <= 140 && right <= 1300 && left >= 900) {
                    L = 3;
                }
                if (L == 3)
                    move_scissor();
            } else if (top_element && P) {
                // Its coordinates count from the wide picture's left edge, so left anchoring puts
                // x 1500 on pixel 1500.
                L = 0;
            } else if (P && T[3] > native + 0.5f && T[3] < A) {
                L = 3;
            } else if (P && !reads_screen) {
                // Small elements go to the side they are on. For the right side, a sum of `left`
                // and `right` of at least 1920 means a centre at 960 or beyond.
                if (left < 420 && w < 900 && right <= 580) {
                    L = 0;
                } else if (w < 900 &&
                           ((left >= 790 && left < native - 1) ||
                            (left >= 600 && left < native - 1 && right + left >= 1920))) {
                    move_scissor();
                    L = 3;
                }
            } else if (!P && !reads_screen && top >= 580 && T[0] > 2 && left >= 1200 &&
                       left < native - 1 && height < 120 && right > native + 0.5f &&
                       std::fabs(left - T[3]) < 1) {
                L = 2;
            }
        }
    }

    WideChange change{.rule = WideRule::layer_2d, .scissor = moved};
    if (L >= 0) {
        const float N = (G - native) / 2;
        std::vector<std::uint8_t> o = copy_of(ob);
        put_float(o, 0, 2 / (L == 1 ? native : G));
        // Scale in float 0 and offset in float 3 map layer x to clip x. For placement 3 the offset
        // puts x 0 on pixel G less the native width, so x 1280 lands on 1720.
        put_float(o, 1, 0);
        put_float(o, 2, 0);
        put_float(o, 3, L == 3 ? (G - native) * 2 / G - 1 : -1);
        if (L == 2) {
            // Keeps `left` where the centred picture has it and moves the native right edge to G.
            // With G 1720 and left 640, s is 860 / 640, or 1.34375: x 640 stays on pixel 860 and x
            // 1280 reaches 1720. The cases that choose this placement keep `left` more than 1
            // below the native width, so the divisor is never zero.
            const float s = (N + native - left) / (native - left);
            put_float(o, 0, 2 * s / G);
            put_float(o, 3, 2 * (N + left - s * left) / G - 1);
        } else if (L == 5) {
            // The mirror image: `right` stays in place and layer x 0 moves to pixel 0. The divisor
            // is above 1 in both cases that choose this placement.
            const float s = (N + right) / right;
            put_float(o, 0, 2 * s / G);
            put_float(o, 3, 2 * (N + right - s * right) / G - 1);
        }
        change.binding = profile.layer_binding;
        change.binding_bytes = std::move(o);
        // A u range of w / G means the layer samples a screen-wide texture at its own size. Once
        // stretched it must sample proportionally more: a layer 1280 wide spans 0.744 of u, and
        // times 1720 / 1280 that becomes 1.
        if (L == 1 && wide_surface && vertices <= most_moved_vertices &&
            near(e.u_max - e.u_min, w / G, 0.01f)) {
            // The replacement starts at the range's first vertex, not at vertex 0, so the caller
            // needs this number to place it.
            change.stream0_first = range->first;
            change.stream0 = copy_of(draw.stream0.subspan(std::size_t(range->first) * layer_stride,
                                                          std::size_t(vertices) * layer_stride));
            for (std::int64_t i = 0; i < vertices; ++i) {
                const std::size_t at = std::size_t(i) * (layer_stride / sizeof(float)) + 4;
                put_float(change.stream0, at, get_float(change.stream0, at) * G / native);
            }
        }
        return change;
    }

    // No placement: texture coordinates of the screen move with the centred picture, and the
    // layer is confined to the centred native area.
    if (reads_screen) {
        bool screen_space = true;
        for (std::int64_t i = range->first; i < range->second && screen_space; ++i) {
            const Floats q = vertex(draw, i);
            const float x = T[0] * q[0] + T[1] * q[1] + T[2] * q[2] + T[3];
            // One vertex whose u is not x / G is enough to leave the coordinates alone, as the
            // texture is then not read by screen position.
            screen_space = near(q[4], x / G, 0.01f);
        }
        if (screen_space) {
            // Half the extra width as a share of the screen, 220 / 1720 or 0.128: the distance by
            // which the centred layer sits right of where its u values assume.
            const float du = 0.5f * (G - native) / G;
            change.stream0_first = range->first;
            change.stream0 = copy_of(draw.stream0.subspan(std::size_t(range->first) * layer_stride,
                                                          std::size_t(vertices) * layer_stride));
            for (std::int64_t i = 0; i < vertices; ++i) {
                const std::size_t at = std::size_t(i) * (layer_stride / sizeof(float)) + 4;
                put_float(change.stream0, at, get_float(change.stream0, at) + du);
            }
            if (draw.log)
                notes.push_back(
                    {WideNote::layer_uv, fmt::format("x {:.0f}..{:.0f} y {:.0f}..{:.0f} du {:.4f}",
                                                     left, right, top, bottom, du)});
        }
    }
    const std::int32_t h = std::int32_t(0.5f * (G - native));
    const std::int32_t x0 = !draw.scissor_enabled ? 0
                            : covers_wide         ? draw.scissor.x
                                                  : draw.scissor.x + h;
    // Layers within the native picture need no scissor. Very wide layers and additive ones that
    // touch the picture may spill into the sides.
    if (!top_element &&
        ((left >= 0 && right <= native) ||
         (left < 1260 && right > 20 && (w >= 1400 || (draw.blends && draw.additive)))))
        return change;
    if (top_element) {
        std::vector<std::uint8_t> o = copy_of(ob);
        put_float(o, 0, 2 / G);
        put_float(o, 1, 0);
        put_float(o, 2, 0);
        // Moves wide coordinates left by half the extra width. An element ending at x 1720 then
        // ends at pixel 1500, the right edge of the centred native picture.
        put_float(o, 3, -1 - (G - native) / G);
        change.binding = profile.layer_binding;
        change.binding_bytes = std::move(o);
    }
    // The new scissor is the draw's own, or the whole width when it has none, cut to the native
    // area. Without a scissor and with G 1720 that is x 220, width 1280; areas that do not meet
    // give a width of 0, not a negative one.
    const std::int32_t x = std::max(h, x0);
    const std::int32_t reach = draw.scissor_enabled ? draw.scissor.width : std::int32_t(G);
    const std::int32_t right_edge = std::min(x0 + reach, h + std::int32_t(native));
    change.scissor =
        PixelRectangle{.x = x,
                       .y = draw.scissor_enabled ? draw.scissor.y : 0,
                       .width = std::max(right_edge - x, 0),
                       .height = draw.scissor_enabled ? draw.scissor.height : std::int32_t(tall)};
    return change;
}

}  // namespace

// The range is half open, and `base_vertex` counts only for indexed draws. `index_log2` must be at
// most 3, since an index is read into 64 bits.
std::optional<std::pair<std::int64_t, std::int64_t>> draw_vertex_range(
    bool indexed, std::int64_t first, std::int64_t count, ByteView indices,
    std::uint32_t index_log2, std::int64_t base_vertex, bool restart) {
    if (count <= 0)
        return std::nullopt;
    if (!indexed)
        return std::pair{first, first + count};
    const std::size_t size = std::size_t(1) << index_log2;
    // A count larger than the index data is cut to the whole indices present.
    const std::size_t n = std::min<std::size_t>(std::size_t(count), indices.size() / size);
    // The restart index has all bits set. Eight-byte indices are handled apart because shifting a
    // 64-bit value by 64 is undefined.
    const std::uint64_t restart_index = size == 8 ? ~0ull : (1ull << (8 * size)) - 1;
    std::optional<std::uint64_t> low, high;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t index = 0;
        std::memcpy(&index, indices.data() + i * size, size);
        // Counting the restart marker would stretch the range to the largest index. The 16-bit
        // indices 5, 65535, 9 with base 100 give 105 to 110.
        if (restart && index == restart_index)
            continue;
        low = std::min(low.value_or(index), index);
        high = std::max(high.value_or(index), index);
    }
    // No range when each index was a restart, when none was held, or when the base takes the
    // lowest below zero.
    if (!low || std::int64_t(*low) + base_vertex < 0)
        return std::nullopt;
    return std::pair{std::int64_t(*low) + base_vertex, std::int64_t(*high) + base_vertex + 1};
}

// The order matters: the first rule to replace a binding ends the search, and the layer rule, the
// only one that updates `frame`, does not see draws taken before it.
WideChange wide_rules(const WideProfile& profile, const WideDraw& draw, WideFrame& frame) {
    if (draw.screen_width <= profile.native_width)
        return {};
    if (auto a = full_screen_quad(profile, draw))
        return *a;
    std::vector<WideNote> notes;
    WideChange b = quad_2d(profile, draw, notes);
    // Without a binding, `b` may still ask for side bars, which have to be carried over to the
    // result of whichever rule runs next.
    if (b.binding) {
        b.notes = std::move(notes);
        return b;
    }
    if (auto c = effect_3d(profile, draw, notes)) {
        c->side_bars_for = b.side_bars_for;
        c->notes = std::move(notes);
        return *c;
    }
    WideChange d = layer_2d(profile, draw, frame, notes);
    if (b.side_bars_for > 0) {
        d.side_bars_for = b.side_bars_for;
        // When the layer rule changed nothing, the bars alone are credited to the quad rule that
        // asked for them.
        if (d.rule == WideRule::none)
            d.rule = WideRule::quad_2d;
    }
    d.notes = std::move(notes);
    return d;
}

std::optional<SideBars> side_bars(float picture_width, float native_width, float pass_scale,
                                  std::uint32_t pass_width) {
    if (picture_width <= native_width)
        return std::nullopt;
    // Adding 0.5 rounds to the nearest pixel. A picture 1720 wide over 1280 at scale 2 gives bars
    // of 440 and a total of 3440, so the right bar starts at 3000.
    const auto bar = std::int32_t((picture_width - native_width) * 0.5f * pass_scale + 0.5f);
    const auto total = std::int32_t(picture_width * pass_scale + 0.5f);
    // Bars under one pixel, or a picture that does not fit the pass, give none.
    if (bar < 1 || total > std::int32_t(pass_width))
        return std::nullopt;
    return SideBars{.width = bar, .right_x = total - bar};
}

std::optional<Pillarbox> pillarbox_of(std::uint32_t pass_width, std::uint32_t pass_height) {
    const std::int64_t width = pass_width, height = pass_height;
    // Cross-multiplied in 64-bit integers, so an exact 16:9 size is recognised without rounding.
    if (width == 0 || height == 0 || width * 9 == height * 16)
        return std::nullopt;
    const auto w = std::int32_t(width), h = std::int32_t(height);
    if (width * 9 > height * 16) {
        // Each bar overlaps the picture by one pixel, leaving no seam. For 3440 by 1440 the area
        // is 2560 wide from x 440, and the bars are 441 wide at x 0 and 2999. An odd remainder
        // goes to the right bar.
        const auto area = std::int32_t(double(height) * 16 / 9 + 0.5), bar = (w - area) / 2;
        return Pillarbox{.area = {bar, 0, area, h},
                         .bars = {PixelRectangle{0, 0, bar + 1, h},
                                  PixelRectangle{bar + area - 1, 0, w - (bar + area) + 1, h}}};
    }
    // A pass narrower than 16:9 gets bars above and below: 1280 by 960 holds an area 720 high from
    // y 120.
    const auto area = std::int32_t(double(width) * 9 / 16 + 0.5), bar = (h - area) / 2;
    return Pillarbox{.area = {0, bar, w, area},
                     .bars = {PixelRectangle{0, 0, w, bar + 1},
                              PixelRectangle{0, bar + area - 1, w, h - (bar + area) + 1}}};
}

bool wants_pillarbox(float screen_width, float screen_height, bool colour_targets,
                     std::span<const std::optional<WideTexture>> fragment_textures) {
    const auto width = std::int64_t(screen_width + 0.5f),
               height = std::int64_t(screen_height + 0.5f);
    if (!colour_targets || height <= 0 || width * 9 == height * 16)
        return false;
    // One flat 16:9 texture exactly as high as the screen is enough, such as 2560 by 1440 on a
    // screen of 3440 by 1440. Unresolved textures are passed over.
    return std::ranges::any_of(fragment_textures, [&](const std::optional<WideTexture>& t) {
        return t && t->flat && std::int64_t(t->height) == height &&
               std::int64_t(t->width) * 9 == std::int64_t(t->height) * 16;
    });
}

}  // namespace ks::gfx::vk
