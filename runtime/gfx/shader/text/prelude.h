// The fixed GLSL functions that translated statements call.
#pragma once

#include <string_view>

namespace ks::gfx::shader::glsl {

// In every stage. H reads a register as a pair of halves by a swizzle; HM writes one by a mode.
inline constexpr std::string_view prelude = R"(#define F(x) uintBitsToFloat(x)
#define U(x) floatBitsToUint(x)
bool cz = false, cs = false, ccf = false, cov = false;
vec2 H(uint r, uint s) {
 vec2 h = unpackHalf2x16(r);
 return s == 0u ? h : s == 1u ? vec2(F(r)) : s == 2u ? h.xx : h.yy;
}
uint HM(uint d, vec2 v, uint m) {
 uint p = packHalf2x16(v);
 uint kept = m == 0u ? 0u : m == 2u ? 0xffff0000u : 0xffffu;
 return m == 1u ? U(v.x) : (d & kept) | (p & ~kept);
}
uint mx_addc(uint a, uint b, uint ci) {
 uint k0, k1;
 uint r = uaddCarry(uaddCarry(a, b, k0), ci, k1);
 cz = r == 0u; cs = int(r) < 0; ccf = (k0 | k1) != 0u; cov = int(~(a ^ b) & (a ^ r)) < 0;
 return r;
}
uint mx_bfe(uint base, uint ctl, bool sgn) {
 int offset = int(ctl & 255u), count = int((ctl >> 8) & 255u);
 if (count == 0) return 0u;
 if (offset >= 32) return sgn ? uint(int(base) >> 31) : 0u;
 if (offset + count >= 32) return sgn ? uint(int(base) >> offset) : base >> offset;
 return sgn ? uint(bitfieldExtract(int(base), offset, count)) : bitfieldExtract(base, offset, count);
}
uint mx_bfi(uint base, uint ins, uint ctl) {
 int offset = int(ctl & 255u), count = int((ctl >> 8) & 255u);
 if (offset >= 32 || count == 0) return base;
 return bitfieldInsert(base, ins, offset, min(count, 32 - offset));
}
uint mx_f2i(float f, uint kind) {
 if (isnan(f)) return 0u;
 if (kind == 0u) return f >= 4294967296.0 ? 0xffffffffu : f <= 0.0 ? 0u : uint(f);
 if (kind == 1u) return f >= 2147483648.0 ? 0x7fffffffu : f <= -2147483648.0 ? 0x80000000u : uint(int(f));
 return kind == 2u ? uint(clamp(f, 0.0, 65535.0)) : uint(int(clamp(f, -32768.0, 32767.0)));
}
)";

// A value in the horizontal, the vertical and the diagonal neighbour within the quad. It travels as
// two 16-bit numbers, whose derivatives are exact.
inline constexpr std::string_view quad_neighbours = R"(uvec3 mx_quad3(uint v) {
 vec2 h = vec2(v & 0xffffu, v >> 16);
 vec2 s = 1.0 - 2.0 * vec2(uvec2(gl_FragCoord.xy) & 1u);
 vec2 x = h + s.x * dFdxFine(h), y = h + s.y * dFdyFine(h), d = x + s.y * dFdyFine(x);
 return uvec3(vec3(x.x, y.x, d.x) + 0.5) | uvec3(vec3(x.y, y.y, d.y) + 0.5) << 16;
}
)";

inline constexpr std::string_view alpha_test = R"(bool mx_alpha_ok(float a) {
 float r = F(mx_alpha.y);
 switch (mx_alpha.x) {
 case 1u: return false;
 case 2u: return a < r;
 case 3u: return a == r;
 case 4u: return a <= r;
 case 5u: return a > r;
 case 6u: return a != r;
 case 7u: return a >= r;
 }
 return true;
}
)";

// Only one vendor's OpenGL takes offsets that are not constant, other than for gathers.
inline constexpr std::string_view offset_choice = R"(#ifdef GL_NV_gpu_shader5
#define mx_offset(passed, folded) passed
#else
#define mx_offset(passed, folded) folded
#endif
)";

// Depth compares that need GL_EXT_texture_shadow_lod, which not every OpenGL has. Without it,
// gradients choose the level.
inline constexpr std::string_view shadow_extension =
    R"(#define mx_shadow_lod(s, p, lod, width) textureLod(s, p, lod)
#define mx_shadow_bias texture
)";

inline constexpr std::string_view shadow_lod =
    R"(float mx_shadow_lod(sampler2DArrayShadow s, vec4 p, float lod, uint width) {
 return textureGrad(s, p, vec2(exp2(lod) / float(width), 0.0), vec2(0.0));
}
float mx_shadow_lod(samplerCubeShadow s, vec4 p, float lod, uint width) {
 float major = max(abs(p.x), max(abs(p.y), abs(p.z)));
 vec3 along = abs(p.x) == major ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
 return textureGrad(s, p, along * 2.0 * major * exp2(lod) / float(width), vec3(0.0));
}
)";

inline constexpr std::string_view shadow_bias =
    R"(float mx_shadow_bias(sampler2DArrayShadow s, vec4 p, float bias) {
 return textureGrad(s, p, dFdx(p.xy) * exp2(bias), dFdy(p.xy) * exp2(bias));
}
)";

// mx_tf maps a texel position from the size that the game knows to the real one: the head, perhaps
// own_pixel, and the tail.
inline constexpr std::string_view scaled_fetch_head =
    R"(ivec2 mx_tf(ivec2 p, ivec2 real, uint gw, uint gh) {
 ivec2 game = ivec2(gw, gh);
 if (game.x > 0 && game.y > 0 && game != real) return ivec2(floor((vec2(p) + 0.5) * vec2(real) / vec2(game)));
)";

// A pattern that is tiled over the screen, such as a dither matrix, follows the real pixels.
inline constexpr std::string_view scaled_fetch_own_pixel = R"( ivec2 m = real - 1;
 if ((real & m) == ivec2(0) && p == (ivec2(gl_FragCoord.xy * vec2(mx_fcs, mx_fcs_y)) & m)) return ivec2(gl_FragCoord.xy) & m;
)";

inline constexpr std::string_view scaled_fetch_tail = " return p;\n}\n";

}  // namespace ks::gfx::shader::glsl
