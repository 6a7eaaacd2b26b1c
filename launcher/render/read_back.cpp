// Drawing into an image of our own and reading its pixels back: the screenshots, and the tests
// that compare the GPU's pixels with the CPU's.
#include <SDL3/SDL.h>

#include <cstring>

#include "launcher/render/ui_renderer.h"

namespace ks::launcher::render {
namespace {

// The formats whose bytes lie as blue, green, red, alpha, which draw_to_pixels() has to reorder.
bool is_bgra(SDL_GPUTextureFormat format) {
    return format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM ||
           format == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM_SRGB;
}

}  // namespace

// Draws into a texture made for this one call, copies it to a download buffer and blocks until the
// GPU is done. The result has four bytes a pixel and no padding between rows, so pixel (x, y)
// starts at (y * width + x) * 4.
Result<std::vector<std::uint8_t>> UiRenderer::draw_to_pixels(const ImDrawData& data,
                                                             std::uint32_t width,
                                                             std::uint32_t height,
                                                             SDL_FColor clear) {
    const std::uint32_t size = width * height * 4;
    const SDL_GPUTextureCreateInfo texture_info{
        .type = SDL_GPU_TEXTURETYPE_2D,
        .format = format_,
        .usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET,
        .width = width,
        .height = height,
        .layer_count_or_depth = 1,
        .num_levels = 1,
    };
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device_, &texture_info);
    const SDL_GPUTransferBufferCreateInfo download_info{
        .usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, .size = size};
    // Each object is only asked for when the one before it exists, so the single check of
    // `commands` below covers all three.
    SDL_GPUTransferBuffer* download =
        texture == nullptr ? nullptr : SDL_CreateGPUTransferBuffer(device_, &download_info);
    SDL_GPUCommandBuffer* commands =
        download == nullptr ? nullptr : SDL_AcquireGPUCommandBuffer(device_);
    // Takes SDL's error text first, before the releases can change it. It does not deal with the
    // command buffer, which must be cancelled or submitted by then.
    auto give_up = [&](const char* what) -> Result<std::vector<std::uint8_t>> {
        const Failure failure = fail("{}: {}", what, SDL_GetError());
        if (download != nullptr)
            SDL_ReleaseGPUTransferBuffer(device_, download);
        if (texture != nullptr)
            SDL_ReleaseGPUTexture(device_, texture);
        return failure;
    };
    if (commands == nullptr)
        return give_up("an image to draw into");

    draw(commands, texture, width, height, data, clear);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (copy == nullptr) {
        SDL_CancelGPUCommandBuffer(commands);
        return give_up("the image's read-back");
    }
    const SDL_GPUTextureRegion region{.texture = texture, .w = width, .h = height, .d = 1};
    const SDL_GPUTextureTransferInfo destination{
        .transfer_buffer = download, .pixels_per_row = width, .rows_per_layer = height};
    // This only records the copy; the bytes are in the download buffer once the submitted commands
    // have run.
    SDL_DownloadFromGPUTexture(copy, &region, &destination);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence == nullptr)
        return give_up("the image's drawing");
    // Without this wait the buffer could be mapped before the GPU has written to it.
    SDL_WaitForGPUFences(device_, true, &fence, 1);
    SDL_ReleaseGPUFence(device_, fence);

    const auto* mapped =
        static_cast<const std::uint8_t*>(SDL_MapGPUTransferBuffer(device_, download, false));
    if (mapped == nullptr)
        return give_up("the image's pixels");
    // Copied out because the mapped pointer ends with the unmapping on the next line.
    std::vector<std::uint8_t> pixels(mapped, mapped + size);
    SDL_UnmapGPUTransferBuffer(device_, download);
    SDL_ReleaseGPUTransferBuffer(device_, download);
    SDL_ReleaseGPUTexture(device_, texture);
    // Swaps the first and third byte of each pixel: 10, 20, 30, 255 becomes 30, 20, 10, 255.
    if (is_bgra(format_))
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

}  // namespace ks::launcher::render
