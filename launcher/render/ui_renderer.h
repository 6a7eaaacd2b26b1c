// The interface library's draw lists on SDL's GPU API: its vertices, indices, textures, clip
// rectangles and transforms, drawn with one pipeline of our own SPIR-V shaders into a target
// texture (the window's swapchain image, or an image of our own for screenshots and tests).
//
// Every texture holds premultiplied RGBA; the vertex shader premultiplies the library's straight
// vertex colours, and blending is "source + destination × (1 − source alpha)".
#pragma once

#include <SDL3/SDL_gpu.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.h"

namespace ks::launcher::render {

// An affine transform of window positions: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A draw-list callback that sets the transform of what follows in its list to *(Affine*)data,
// or back to none when data is null. The Affine must live until the frame is drawn.
void transform_callback(const ImDrawList* list, const ImDrawCmd* command);

// The orthographic projection of a target of `width` × `height` pixels times `transform`, as the
// vertex shader takes it: 16 floats in column order.
std::array<float, 16> clip_transform(float width, float height, const Affine& transform);

class UiRenderer {
public:
    // Pipelines, sampler and a white texture for draws without a picture, for targets of
    // `format`.
    static Result<std::unique_ptr<UiRenderer>> create(SDL_GPUDevice* device,
                                                      SDL_GPUTextureFormat format);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // A texture of premultiplied RGBA bytes, rows top to bottom, uploaded on a command buffer of
    // its own; its id is the SDL texture.
    Result<ImTextureID> create_texture(const std::uint8_t* pixels, int width, int height);
    void release_texture(ImTextureID texture);

    // Records the uploads and draws of `data` on `commands` into `target`, cleared first to
    // `clear` when given. Geometry buffers are kept and grown across frames.
    void draw(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, std::uint32_t width,
              std::uint32_t height, const ImDrawData& data, std::optional<SDL_FColor> clear);

    // Draws `data` into an image of our own and reads it back: width × height RGBA bytes, rows
    // top to bottom. Waits for the GPU.
    Result<std::vector<std::uint8_t>> draw_to_pixels(const ImDrawData& data, std::uint32_t width,
                                                     std::uint32_t height, SDL_FColor clear);

    SDL_GPUTextureFormat format() const { return format_; }

private:
    struct Buffer {
        SDL_GPUBuffer* gpu = nullptr;
        SDL_GPUTransferBuffer* transfer = nullptr;
        std::uint32_t size = 0;
    };

    UiRenderer(SDL_GPUDevice* device, SDL_GPUTextureFormat format)
        : device_(device), format_(format) {}
    Result<> make_pipeline();
    bool reserve(Buffer& buffer, std::uint32_t size, SDL_GPUBufferUsageFlags usage);
    bool upload(SDL_GPUCommandBuffer* commands, const ImDrawData& data);
    void release(Buffer& buffer);

    SDL_GPUDevice* device_;
    SDL_GPUTextureFormat format_;
    SDL_GPUGraphicsPipeline* pipeline_ = nullptr;
    SDL_GPUSampler* sampler_ = nullptr;
    SDL_GPUTexture* white_ = nullptr;
    Buffer vertices_, indices_;
};

}  // namespace ks::launcher::render
