// Uploading a block-linear texture into a Vulkan image, against deswizzling it on the CPU: the
// upload deswizzles, copies into the stream ring and has the GPU copy that into the image, and it
// is timed until the GPU is done.
#include <benchmark/benchmark.h>

#include "gfx/texture/swizzle.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/textures.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/support/textures/images.h"
#include "tests/support/textures/race.h"

namespace ks::gfx::vk {
namespace {

// The goal is 1.5 or less.
void upload_vs_deswizzle(benchmark::State& state) {
    const auto side = static_cast<std::int32_t>(state.range());
    HeadlessSurface surface({64, 64});
    ValidationLog log;
    const std::unique_ptr<Device> device = Device::create({}, surface, log);
    Allocator allocator(*device, {});
    CommandStream stream(*device, {});
    StreamRing ring(*device, allocator, stream);
    Framebuffers framebuffers(*device);
    Textures textures(*device, allocator, stream, ring, framebuffers, {});

    const TextureDescription description{.target = texture::Target::tex_2d,
                                         .format = texture::format_rgba8,
                                         .width = side,
                                         .height = side};
    const texture::Level level = texture::tex_layout_init(description.shape()).level[0];
    GuestTextures guest(level.padded_size() + (1 << 20));
    nvn_texture& texture = guest.add(description);
    const Bytes bytes = test::random_bytes(level.padded_size());
    std::memcpy(reinterpret_cast<void*>(texture.address), bytes.data(), bytes.size());
    textures.ensure(texture, false);
    stream.wait_all();

    Bytes tight(level.tight_size());
    state.counters["upload_vs_deswizzle"] = test::time_ratio(
        state,
        [&] {
            textures.upload_now(texture);
            stream.wait_all();
        },
        [&] { texture::tex_level_unswizzle(level, bytes.data(), tight.data()); });
    textures.finalize(texture);
}
BENCHMARK(upload_vs_deswizzle)->ArgName("side")->Arg(4096)->Iterations(8);

}  // namespace
}  // namespace ks::gfx::vk
