// Deswizzling against memcpy, and ASTC decoding against astcenc, on one thread.
#include <benchmark/benchmark.h>

#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/swizzle.h"
#include "tests/support/textures/images.h"
#include "tests/support/textures/race.h"

namespace ks::texture {
namespace {

// The goal is 0.4 or more.
void deswizzle(benchmark::State& state) {
    const auto side = static_cast<std::int32_t>(state.range());
    const Level level =
        tex_layout_init({.format = format_rgba8, .width = side, .height = side}).level[0];
    // The swizzled side is sized with its padding, the output without it. Both buffers are made
    // before the timing starts.
    const Bytes source = test::random_bytes(level.padded_size());
    Bytes tight(level.tight_size());
    // The reciprocal turns a ratio of times into one of speeds: a deswizzle that takes 2.5 times
    // as long as the memcpy scores 0.4. The memcpy moves the tight size, the bytes that the
    // deswizzle has to produce.
    state.counters["speed_vs_memcpy"] =
        1 / test::time_ratio(
                state, [&] { tex_level_unswizzle(level, source.data(), tight.data()); },
                [&] { std::memcpy(tight.data(), source.data(), tight.size()); });
}
BENCHMARK(deswizzle)->ArgName("side")->Arg(256)->Arg(1024)->Arg(4096);

// The goal is 0.5 or more.
void astc_decode(benchmark::State& state) {
    constexpr std::uint32_t side = 480;
    const std::uint32_t format = state.range();
    test::ReferenceAstc reference(format);
    // Holds the picture only until it is encoded. After that both decoders write their output over
    // it, so the blocks must be made first.
    Bytes texels = test::picture(side, side);
    const Bytes blocks = reference.encode(texels, side, side);
    state.SetLabel(tex_format_info(format)->name);
    // Decoding in twice the reference's time scores 0.5.
    state.counters["speed_vs_astcenc"] =
        1 / test::time_ratio(
                state, [&] { tex_decode(format, blocks.data(), side, side, texels.data()); },
                [&] { reference.decode(blocks, side, side, texels.data()); });
}
BENCHMARK(astc_decode)->ArgName("format")->Arg(121)->Arg(125)->Arg(128)->Arg(134);

}  // namespace
}  // namespace ks::texture
