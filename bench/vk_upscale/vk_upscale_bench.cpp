// The upscale path at a 1280 x 720 output, with passes of our own in the place of the upscaler's
// seven, against a plain copy of an image of that size: the GPU cost of the run's own work (the
// camera motion vectors, the clears, the barriers, the copy back into the scene), each timed until
// the GPU is done.
#include <benchmark/benchmark.h>

#include "gfx/vulkan/upscale/fsr_upscaler.h"
#include "tests/runtime/gfx/vulkan/upscale/passes/bilinear_passes.h"
#include "tests/support/places.h"
#include "tests/support/textures/race.h"

namespace ks::gfx::vk {
namespace {

std::unique_ptr<Image> make_image(const Device& device, Allocator& allocator, VkFormat format,
                                  VkExtent2D size, VkImageUsageFlags usage) {
    return std::make_unique<Image>(
        device, allocator,
        ImageInfo{.format = format, .extent = {size.width, size.height, 1}, .usage = usage});
}

// The goal: a small multiple of the copy, since the seven passes stand for the real work.
void upscale_vs_copy(benchmark::State& state) {
    HeadlessSurface surface({64, 64});
    ValidationLog log;
    const std::unique_ptr<Device> device = Device::create({}, surface, log);
    Allocator allocator(*device, {});
    CommandStream stream(*device, {});
    auto compiler = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    constexpr VkExtent2D render{853, 480}, output{1280, 720};
    constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT |
                                        VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    auto colour = make_image(*device, allocator, VK_FORMAT_R16G16B16A16_SFLOAT, render,
                             usage | VK_IMAGE_USAGE_STORAGE_BIT);
    auto depth = make_image(*device, allocator, VK_FORMAT_D32_SFLOAT, render,
                            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    auto from = make_image(*device, allocator, VK_FORMAT_R16G16B16A16_SFLOAT, output, usage);
    auto to = make_image(*device, allocator, VK_FORMAT_R16G16B16A16_SFLOAT, output, usage);
    VkCommandBuffer cmd = stream.outside_pass();
    for (Image* image : {colour.get(), depth.get(), from.get(), to.get()})
        image->change_layout(cmd, ImageLayout::shader_read);
    stream.wait_all();

    FsrUpscaler upscaler(*device, allocator, stream, *compiler, test::bilinear_passes,
                         FsrSettings{.mode = 2}, UpscalerExports{});
    std::int64_t frame = 0;
    CameraBlock camera;
    for (int i = 0; i < 4; ++i)
        camera.f[5 * i] = camera.f[16 + 5 * i] = camera.f[32 + 5 * i] = 1;
    const auto run = [&] {
        upscaler.run({.colour = *colour,
                      .depth = *depth,
                      .scaled_size = output,
                      .picture_scale = 1.5f,
                      .camera = camera,
                      .game_frame = frame,
                      .seconds = double(frame) / 60});
        ++frame;
        stream.wait_all();
    };
    run();  // makes the pipelines and the images
    state.counters["upscale_vs_copy"] = ks::test::time_ratio(state, run, [&] {
        image_copy(stream.outside_pass(), *device, *from, *to);
        stream.wait_all();
    });
    if (upscaler.state() != 1)
        state.SkipWithError("the upscaler did not run");
}
BENCHMARK(upscale_vs_copy)->Iterations(20);

}  // namespace
}  // namespace ks::gfx::vk
