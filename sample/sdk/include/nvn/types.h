// NVN's objects, structures and enumerations, as far as the sample programs use them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nvn {

// Only the size and the alignment of 8 matter here; the bytes have no named parts. The alignment
// rounds sizeof up to a multiple of 8, so a size that is not one would grow.
template <size_t size>
struct alignas(8) Storage {
    uint8_t bytes[size];
};

}  // namespace nvn

// Each object is a type of its own, so the compiler rejects a queue where a device is expected
// although both take 64 bytes. Deriving adds no bytes.
struct NVNdevice : nvn::Storage<64> {};
struct NVNdeviceBuilder : nvn::Storage<64> {};
struct NVNqueue : nvn::Storage<64> {};
struct NVNqueueBuilder : nvn::Storage<64> {};
struct NVNcommandBuffer : nvn::Storage<64> {};
struct NVNmemoryPool : nvn::Storage<64> {};
struct NVNmemoryPoolBuilder : nvn::Storage<64> {};
struct NVNbuffer : nvn::Storage<64> {};
struct NVNbufferBuilder : nvn::Storage<64> {};
struct NVNtexture : nvn::Storage<192> {};
struct NVNtextureBuilder : nvn::Storage<128> {};
struct NVNtextureView : nvn::Storage<24> {};
struct NVNtexturePool : nvn::Storage<32> {};
struct NVNsampler : nvn::Storage<48> {};
struct NVNsamplerBuilder : nvn::Storage<48> {};
struct NVNsamplerPool : nvn::Storage<32> {};
struct NVNprogram : nvn::Storage<64> {};
struct NVNsync : nvn::Storage<64> {};
struct NVNevent : nvn::Storage<32> {};
struct NVNeventBuilder : nvn::Storage<32> {};
struct NVNwindow : nvn::Storage<64> {};
struct NVNwindowBuilder : nvn::Storage<64> {};

// These have their exact sizes, since some are passed in arrays.
struct NVNblendState {
    uint64_t bits;
};
struct NVNcolorState {
    uint32_t bits;
};
struct NVNchannelMaskState {
    uint32_t bits;
};
struct NVNpolygonState {
    uint32_t bits;
};
struct NVNdepthStencilState {
    uint64_t bits;
};
struct NVNmultisampleState : nvn::Storage<24> {};
struct NVNvertexAttribState {
    uint32_t bits;
};
struct NVNvertexStreamState {
    uint64_t bits;
};

namespace nvn {

using Address = uint64_t;  // as the GPU sees memory
using CommandHandle = uint64_t;
using TextureHandle = uint64_t;

struct CopyRegion {
    int x, y, z, width, height, depth;
};

struct Corners {
    float x0, y0, x1, y1;
};

// The same data twice over: an address for the GPU and an ordinary pointer for the CPU, which are
// not interchangeable.
struct ShaderData {
    Address data;
    const void* control;
};

// The numbers index the driver's format table, so they must agree with the order in which
// formats.cpp fills it. ASTC starts at 121 there, and 8x8 is seven entries further on, hence 128.
enum class Format {
    r8 = 1,
    r32f = 10,
    rg32f = 22,
    rgb32f = 34,
    rgba8 = 37,
    rgba16f = 41,
    rgba32f = 46,
    depth32f = 52,
    depth24_stencil8 = 53,
    rgba8_srgb = 56,
    bc1 = 66,
    bc3 = 68,
    bc7 = 77,
    astc_4x4 = 121,
    astc_8x8 = 128,
};

// The jump to 8 leaves out 5 to 7, which sample::Target uses for the multisample and rectangle
// targets.
enum class Target { line, plane, volume, line_array, plane_array, cube = 8 };
enum class Stage { vertex, fragment, geometry, tess_control, tess_evaluation, compute };
enum class Primitive { points, lines, line_strip = 3, triangles, triangle_strip, patches = 14 };
enum class IndexType { u8, u16, u32 };
enum class Filter { nearest, linear, linear_between_levels = 5 };
enum class Wrap { repeat = 1, clamp_to_border = 5, mirrored_repeat, clamp_to_edge };
// Counts from 1 to 8, so a zeroed value is no valid comparison.
enum class Compare {
    never = 1,
    less,
    equal,
    less_or_equal,
    greater,
    not_equal,
    greater_or_equal,
    always
};
enum class StencilOperation { keep = 1, zero, replace, increment, decrement, invert };
// The values combine as bits: front (1) and back (2) together give both (3).
enum class Face { none, front, back, both };
enum class Origin { lower_left, upper_left };
enum class DepthMode { minus_one_to_one, zero_to_one };
enum class SignalMode { store, add };
// Success has two values, 0 and 1, so a test against zero is not enough.
enum class WaitResult { already_signalled, condition_satisfied, timeout_expired, failed };

enum class BlendFactor {
    zero = 1,
    one,
    source_color,
    one_minus_source_color,
    source_alpha,
    one_minus_source_alpha,
};

constexpr int texture_flag_linear = 0x10;
constexpr int all_channels = 0xF;
// One bit for each Stage, at the position of its value: the five graphics stages fill bits 0 to 4,
// and compute, which is 5, gets 1 << 5 = 0x20.
constexpr int all_graphics_stages = 0x1F;
constexpr int compute_stage = 0x20;
constexpr int fence_flush_for_cpu = 1;
constexpr uint64_t no_timeout = ~uint64_t{0};

using MemoryCallback = void (*)(NVNcommandBuffer*, int event, size_t least_size, void* data);

}  // namespace nvn
