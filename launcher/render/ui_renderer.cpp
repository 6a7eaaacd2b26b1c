/*
 * Records the interface library's draw data on an SDL GPU command buffer. create() builds the
 * pipeline, the sampler and a one-pixel white texture, which live as long as the renderer. draw()
 * first has upload() copy the lists' vertices and indices end to end into two buffers, then walks
 * the same lists in the same order and adds up offsets to find each list's part. Transforms travel
 * inside the draw lists as marked callback entries and reach the vertex shader as a matrix that is
 * pushed when it has changed. Failures during creation come back as a Failure; a failure during a
 * frame is at most logged, and that frame's interface is left out.
 */
#include "launcher/render/ui_renderer.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "launcher/render/ui_shaders.h"

namespace ks::launcher::render {
namespace {

// The result holds SDL's error text as it stands at this call; a later SDL call that fails can
// replace that text.
Failure sdl_failure(const char* what) { return fail("{}: {}", what, SDL_GetError()); }

// `count` is in 32-bit words while SDL wants bytes, so 300 words give a code_size of 1200.
// `samplers` and `uniforms` have to agree with what the shader declares. The result is null on
// failure, and the caller releases it.
SDL_GPUShader* make_shader(SDL_GPUDevice* device, const std::uint32_t* words, std::size_t count,
                           SDL_GPUShaderStage stage, std::uint32_t samplers,
                           std::uint32_t uniforms) {
    const SDL_GPUShaderCreateInfo info{
        .code_size = count * sizeof(std::uint32_t),
        .code = reinterpret_cast<const std::uint8_t*>(words),
        .entrypoint = "main",
        .format = SDL_GPU_SHADERFORMAT_SPIRV,
        .stage = stage,
        .num_samplers = samplers,
        .num_uniform_buffers = uniforms,
    };
    return SDL_CreateGPUShader(device, &info);
}

// The transform that the next draws of the frame take, from the transform callbacks.
struct DrawState {
    Affine transform;
    // Starts true so that the first visible draw of a list pushes its matrix even when no
    // transform callback came before it. Otherwise the list would be drawn with the last matrix of
    // the list before.
    bool changed = true;
};

}  // namespace

void transform_callback(const ImDrawList*, const ImDrawCmd*) {
    // Never called: the renderer recognises the callback by its address and reads its data.
}

// For 200 × 100 pixels and no transform, sx is 0.01 and sy is -0.02, so the centre (100, 50) lands
// on (0.01 · 100 - 1, -0.02 · 50 + 1) = (0, 0). sy is negative because window y grows downwards
// and clip y upwards. Width and height are divisors and must not be zero.
std::array<float, 16> clip_transform(float width, float height, const Affine& t) {
    // The projection maps (0, 0) to the top left of clip space and (width, height) to the bottom
    // right; it is applied after the transform.
    const float sx = 2 / width, sy = -2 / height;
    // Each group of four is one column: the x axis, the y axis, the unused z axis and the
    // translation. e and f are scaled first, and only then shifted by -1 and +1 to the corner.
    return {
        sx * t.a,
        sy * t.b,
        0,
        0,  //
        sx * t.c,
        sy * t.d,
        0,
        0,  //
        0,
        0,
        1,
        0,  //
        sx * t.e - 1,
        sy * t.f + 1,
        0,
        1,  //
    };
}

// An early return drops a half-built renderer, whose destructor releases just the members already
// set; this relies on the handles starting as null. The device is borrowed and has to outlive the
// result.
Result<std::unique_ptr<UiRenderer>> UiRenderer::create(SDL_GPUDevice* device,
                                                       SDL_GPUTextureFormat format) {
    std::unique_ptr<UiRenderer> renderer(new UiRenderer(device, format));
    if (auto made = renderer->make_pipeline(); !made)
        return Failure(made.error());
    const SDL_GPUSamplerCreateInfo sampling{
        .min_filter = SDL_GPU_FILTER_LINEAR,
        .mag_filter = SDL_GPU_FILTER_LINEAR,
        .mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_LINEAR,
        .address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE,
        .address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE,
        .address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE,
    };
    renderer->sampler_ = SDL_CreateGPUSampler(device, &sampling);
    if (renderer->sampler_ == nullptr)
        return sdl_failure("the interface's sampler");
    // One opaque white pixel lets draws without a picture share the pipeline, whose fragment
    // shader has a sampler slot to fill.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    auto texture = renderer->create_texture(white, 1, 1);
    if (!texture)
        return Failure(texture.error());
    renderer->white_ = static_cast<SDL_GPUTexture*>(*texture);
    return renderer;
}

Result<> UiRenderer::make_pipeline() {
    // make_shader() hands over SPIR-V and nothing else, so a device that cannot take it is turned
    // down before any shader is made.
    if ((SDL_GetGPUShaderFormats(device_) & SDL_GPU_SHADERFORMAT_SPIRV) == 0)
        return fail("the GPU device takes no SPIR-V shaders");
    // The one uniform buffer is the matrix that draw() pushes to slot 0; the fragment shader's one
    // sampler is the texture bound at its slot 0.
    SDL_GPUShader* vertex = make_shader(device_, ui_vertex_shader, std::size(ui_vertex_shader),
                                        SDL_GPU_SHADERSTAGE_VERTEX, 0, 1);
    SDL_GPUShader* fragment =
        make_shader(device_, ui_fragment_shader, std::size(ui_fragment_shader),
                    SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0);
    if (vertex == nullptr || fragment == nullptr) {
        // The message is taken before the releases, which are SDL calls too and might replace it.
        const Failure failure = sdl_failure("the interface's shaders");
        SDL_ReleaseGPUShader(device_, vertex);
        SDL_ReleaseGPUShader(device_, fragment);
        return failure;
    }

    // The layout is taken from ImDrawVert itself, so upload() can copy the library's vertices byte
    // for byte.
    const SDL_GPUVertexBufferDescription binding{
        .slot = 0, .pitch = sizeof(ImDrawVert), .input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX};
    // Each entry gives the shader's input location, the buffer slot, the format and the offset.
    // UBYTE4_NORM turns a colour byte of 255 into 1.0 for the shader.
    const SDL_GPUVertexAttribute attributes[] = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, offsetof(ImDrawVert, pos)},
        {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, offsetof(ImDrawVert, uv)},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, offsetof(ImDrawVert, col)},
    };
    // `format_` must be the format of the targets given to draw(). As an example of the blending,
    // half-transparent white arrives as 0.5 in all four channels, and over black gives 0.5 + 0 ·
    // (1 - 0.5) = 0.5.
    const SDL_GPUColorTargetDescription target{
        .format = format_,
        .blend_state = {.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE,
                        .dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                        .color_blend_op = SDL_GPU_BLENDOP_ADD,
                        .src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE,
                        .dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                        .alpha_blend_op = SDL_GPU_BLENDOP_ADD,
                        .enable_blend = true},
    };
    // With no culling, triangles are drawn whichever way they wind, even when a transform mirrors
    // them.
    const SDL_GPUGraphicsPipelineCreateInfo info{
        .vertex_shader = vertex,
        .fragment_shader = fragment,
        .vertex_input_state = {.vertex_buffer_descriptions = &binding,
                               .num_vertex_buffers = 1,
                               .vertex_attributes = attributes,
                               .num_vertex_attributes = std::size(attributes)},
        .primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST,
        .rasterizer_state = {.fill_mode = SDL_GPU_FILLMODE_FILL,
                             .cull_mode = SDL_GPU_CULLMODE_NONE,
                             .front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE},
        .target_info = {.color_target_descriptions = &target, .num_color_targets = 1},
    };
    pipeline_ = SDL_CreateGPUGraphicsPipeline(device_, &info);
    // A pipeline does not need its shader objects once it is made, so both are released here
    // whether or not that worked.
    SDL_ReleaseGPUShader(device_, vertex);
    SDL_ReleaseGPUShader(device_, fragment);
    if (pipeline_ == nullptr)
        return sdl_failure("the interface's pipeline");
    return {};
}

// The device must still exist here. Textures handed out by create_texture() are not tracked, so
// their users have to give them back through release_texture().
UiRenderer::~UiRenderer() {
    release(vertices_);
    release(indices_);
    if (white_ != nullptr)
        SDL_ReleaseGPUTexture(device_, white_);
    if (sampler_ != nullptr)
        SDL_ReleaseGPUSampler(device_, sampler_);
    if (pipeline_ != nullptr)
        SDL_ReleaseGPUGraphicsPipeline(device_, pipeline_);
}

// Resetting to {} also puts `size` back to 0, so the next reserve() makes new buffers instead of
// relying on the released ones. SDL frees a released buffer only once the GPU has finished with
// it, so a frame in flight is not disturbed.
void UiRenderer::release(Buffer& buffer) {
    if (buffer.gpu != nullptr)
        SDL_ReleaseGPUBuffer(device_, buffer.gpu);
    if (buffer.transfer != nullptr)
        SDL_ReleaseGPUTransferBuffer(device_, buffer.transfer);
    buffer = {};
}

// The pixels go into a staging buffer and from there into the texture through a copy pass, which
// is submitted without waiting for the GPU. On failure, what was made so far is released and no id
// is returned.
Result<ImTextureID> UiRenderer::create_texture(const std::uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0)
        return fail("a texture of {} × {} pixels", width, height);
    // Four bytes a pixel with no padding between rows, and `pixels` must hold that many: 2 × 3
    // pixels take 24 bytes.
    const std::uint32_t size = std::uint32_t(width) * std::uint32_t(height) * 4;
    const SDL_GPUTransferBufferCreateInfo staging_info{.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
                                                       .size = size};
    SDL_GPUTransferBuffer* staging = SDL_CreateGPUTransferBuffer(device_, &staging_info);
    if (staging == nullptr)
        return sdl_failure("a texture's transfer buffer");
    void* mapped = SDL_MapGPUTransferBuffer(device_, staging, false);
    if (mapped == nullptr) {
        // Without its pixels the texture would show whatever the memory held: none is made.
        const Failure failure = sdl_failure("a texture's transfer buffer cannot be mapped");
        SDL_ReleaseGPUTransferBuffer(device_, staging);
        return failure;
    }
    std::memcpy(mapped, pixels, size);
    SDL_UnmapGPUTransferBuffer(device_, staging);

    const SDL_GPUTextureCreateInfo texture_info{
        .type = SDL_GPU_TEXTURETYPE_2D,
        .format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
        .usage = SDL_GPU_TEXTUREUSAGE_SAMPLER,
        .width = std::uint32_t(width),
        .height = std::uint32_t(height),
        .layer_count_or_depth = 1,
        .num_levels = 1,
    };
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device_, &texture_info);
    // Each step runs only when the one before it worked, so a null `copy` stands for a failure of
    // any of the three and one branch cleans up after them all.
    SDL_GPUCommandBuffer* commands =
        texture == nullptr ? nullptr : SDL_AcquireGPUCommandBuffer(device_);
    SDL_GPUCopyPass* copy = commands == nullptr ? nullptr : SDL_BeginGPUCopyPass(commands);
    if (copy == nullptr) {
        const Failure failure = sdl_failure("a texture");
        // An acquired command buffer has to be submitted or cancelled. Cancelling is allowed here
        // because no swapchain texture was acquired on it.
        if (commands != nullptr)
            SDL_CancelGPUCommandBuffer(commands);
        if (texture != nullptr)
            SDL_ReleaseGPUTexture(device_, texture);
        SDL_ReleaseGPUTransferBuffer(device_, staging);
        return failure;
    }
    // The row length is left at 0, which tells SDL that the rows are tightly packed, as the memcpy
    // laid them out.
    const SDL_GPUTextureTransferInfo source{.transfer_buffer = staging, .offset = 0};
    const SDL_GPUTextureRegion region{
        .texture = texture, .w = std::uint32_t(width), .h = std::uint32_t(height), .d = 1};
    SDL_UploadToGPUTexture(copy, &source, &region, false);
    SDL_EndGPUCopyPass(copy);
    // The recorded copy still reads the staging buffer, but SDL puts off the actual freeing until
    // those commands are done.
    SDL_ReleaseGPUTransferBuffer(device_, staging);
    if (!SDL_SubmitGPUCommandBuffer(commands)) {
        const Failure failure = sdl_failure("a texture's upload");
        SDL_ReleaseGPUTexture(device_, texture);
        return failure;
    }
    return static_cast<ImTextureID>(texture);
}

void UiRenderer::release_texture(ImTextureID texture) {
    if (texture != nullptr)
        SDL_ReleaseGPUTexture(device_, static_cast<SDL_GPUTexture*>(texture));
}

// Grows and never shrinks. Rounding up to a power of two, from 64 KiB, keeps small changes in the
// geometry from making new buffers each frame: 100 bytes reserve 65536, and 70000 reserve 131072.
// Growing loses the old contents, which does no harm because upload() writes the whole geometry
// again.
bool UiRenderer::reserve(Buffer& buffer, std::uint32_t size, SDL_GPUBufferUsageFlags usage) {
    if (buffer.size >= size)
        return true;
    release(buffer);
    const std::uint32_t rounded = std::bit_ceil(std::max(size, 64u * 1024u));
    const SDL_GPUBufferCreateInfo gpu_info{.usage = usage, .size = rounded};
    const SDL_GPUTransferBufferCreateInfo transfer_info{.usage = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
                                                        .size = rounded};
    buffer.gpu = SDL_CreateGPUBuffer(device_, &gpu_info);
    buffer.transfer = SDL_CreateGPUTransferBuffer(device_, &transfer_info);
    // One of the two may have been made. release() takes care of that and leaves an empty Buffer,
    // so the next frame tries again.
    if (buffer.gpu == nullptr || buffer.transfer == nullptr) {
        SDL_Log("launcher: the interface's geometry buffers: %s", SDL_GetError());
        release(buffer);
        return false;
    }
    buffer.size = rounded;
    return true;
}

// Must run outside any pass, since it opens a copy pass of its own. The totals in `data` set the
// buffer sizes, so they have to cover the sum of the lists copied below.
bool UiRenderer::upload(SDL_GPUCommandBuffer* commands, const ImDrawData& data) {
    const std::uint32_t vertex_bytes = std::uint32_t(data.TotalVtxCount) * sizeof(ImDrawVert);
    const std::uint32_t index_bytes = std::uint32_t(data.TotalIdxCount) * sizeof(ImDrawIdx);
    if (!reserve(vertices_, vertex_bytes, SDL_GPU_BUFFERUSAGE_VERTEX) ||
        !reserve(indices_, index_bytes, SDL_GPU_BUFFERUSAGE_INDEX))
        return false;
    // Cycling: a frame still in flight keeps the copies it was given.
    auto* vertex_out =
        static_cast<ImDrawVert*>(SDL_MapGPUTransferBuffer(device_, vertices_.transfer, true));
    auto* index_out =
        static_cast<ImDrawIdx*>(SDL_MapGPUTransferBuffer(device_, indices_.transfer, true));
    // If only one mapping worked it is undone, so that no transfer buffer stays mapped into the
    // next frame.
    if (vertex_out == nullptr || index_out == nullptr) {
        SDL_Log("launcher: the interface's geometry cannot be mapped: %s", SDL_GetError());
        if (vertex_out != nullptr)
            SDL_UnmapGPUTransferBuffer(device_, vertices_.transfer);
        if (index_out != nullptr)
            SDL_UnmapGPUTransferBuffer(device_, indices_.transfer);
        return false;
    }
    // The lists are packed without gaps, but their indices are copied unchanged and still count
    // from the start of their own list; draw() supplies the missing base.
    for (const ImDrawList* list : data.CmdLists) {
        std::memcpy(vertex_out, list->VtxBuffer.Data, list->VtxBuffer.size_in_bytes());
        std::memcpy(index_out, list->IdxBuffer.Data, list->IdxBuffer.size_in_bytes());
        vertex_out += list->VtxBuffer.Size;
        index_out += list->IdxBuffer.Size;
    }
    SDL_UnmapGPUTransferBuffer(device_, vertices_.transfer);
    SDL_UnmapGPUTransferBuffer(device_, indices_.transfer);

    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    if (copy == nullptr)
        return false;
    // Only the bytes used by this frame are copied, not the rounded size of the buffers.
    const SDL_GPUTransferBufferLocation vertex_from{.transfer_buffer = vertices_.transfer};
    const SDL_GPUBufferRegion vertex_to{.buffer = vertices_.gpu, .size = vertex_bytes};
    const SDL_GPUTransferBufferLocation index_from{.transfer_buffer = indices_.transfer};
    const SDL_GPUBufferRegion index_to{.buffer = indices_.gpu, .size = index_bytes};
    SDL_UploadToGPUBuffer(copy, &vertex_from, &vertex_to, true);
    SDL_UploadToGPUBuffer(copy, &index_from, &index_to, true);
    SDL_EndGPUCopyPass(copy);
    return true;
}

// No pass may be open on `commands`, which the caller submits afterwards. `width` and `height` are
// in pixels of the target, not in the library's units.
void UiRenderer::draw(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, std::uint32_t width,
                      std::uint32_t height, const ImDrawData& data,
                      std::optional<SDL_FColor> clear) {
    const bool has_geometry = data.TotalVtxCount > 0 && data.TotalIdxCount > 0;
    // The upload comes before the render pass because SDL allows no copy pass inside one. If it
    // fails, the clear is left out too.
    if (has_geometry && !upload(commands, data))
        return;
    // An empty frame still needs a pass when a clear is asked for, because the clear is done by
    // the pass's load_op.
    if (!has_geometry && !clear)
        return;

    const SDL_GPUColorTargetInfo colour_target{
        .texture = target,
        .clear_color = clear.value_or(SDL_FColor{0, 0, 0, 0}),
        .load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD,
        .store_op = SDL_GPU_STOREOP_STORE,
    };
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour_target, 1, nullptr);
    if (pass == nullptr || !has_geometry) {
        if (pass != nullptr)
            SDL_EndGPURenderPass(pass);
        return;
    }
    SDL_BindGPUGraphicsPipeline(pass, pipeline_);
    const SDL_GPUBufferBinding vertex_binding{.buffer = vertices_.gpu, .offset = 0};
    const SDL_GPUBufferBinding index_binding{.buffer = indices_.gpu, .offset = 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vertex_binding, 1);
    SDL_BindGPUIndexBuffer(
        pass, &index_binding,
        sizeof(ImDrawIdx) == 2 ? SDL_GPU_INDEXELEMENTSIZE_16BIT : SDL_GPU_INDEXELEMENTSIZE_32BIT);
    const SDL_GPUViewport viewport{0, 0, float(width), float(height), 0, 1};
    SDL_SetGPUViewport(pass, &viewport);

    // Positions are in the library's units; the target may have more pixels than that.
    const ImVec2 origin = data.DisplayPos, scale = data.FramebufferScale;
    // A texture binding lasts for the whole pass, so `bound` spans the lists, whereas the
    // transform starts anew in each.
    SDL_GPUTexture* bound = nullptr;
    int vertex_base = 0, index_base = 0;
    for (const ImDrawList* list : data.CmdLists) {
        DrawState state;
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback == transform_callback) {
                state.transform = command.UserCallbackData != nullptr
                                      ? *static_cast<const Affine*>(command.UserCallbackData)
                                      : Affine{};
                state.changed = true;
                continue;
            }
            if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                state = DrawState{};
                continue;
            }
            if (command.UserCallback != nullptr) {
                command.UserCallback(list, &command);
                continue;
            }
            // A clip rectangle is left, top, right and bottom in the library's units. It is moved
            // and scaled to target pixels but does not go through the list's transform. With
            // origin 0, scale 2 and a target 800 wide, x from -5 to 500 becomes 0 to 800.
            const float left = std::max((command.ClipRect.x - origin.x) * scale.x, 0.0f);
            const float top = std::max((command.ClipRect.y - origin.y) * scale.y, 0.0f);
            const float right = std::min((command.ClipRect.z - origin.x) * scale.x, float(width));
            const float bottom = std::min((command.ClipRect.w - origin.y) * scale.y, float(height));
            // A command skipped here leaves `changed` set, so the next visible one still pushes
            // the matrix.
            if (right <= left || bottom <= top || command.ElemCount == 0)
                continue;
            // Pushed uniform data stays in force for later draws on the command buffer, so one
            // push per change is enough. With scale 2, origin 0 and e = 10, a vertex at x = 5
            // lands on pixel 2 · 5 + 20 = 30, the same as (5 + 10) · 2.
            if (state.changed) {
                Affine placed = state.transform;
                // From the library's units to target pixels, after the transform.
                placed = {placed.a * scale.x,
                          placed.b * scale.y,
                          placed.c * scale.x,
                          placed.d * scale.y,
                          (placed.e - origin.x) * scale.x,
                          (placed.f - origin.y) * scale.y};
                const auto matrix = clip_transform(float(width), float(height), placed);
                SDL_PushGPUVertexUniformData(commands, 0, matrix.data(), sizeof matrix);
                state.changed = false;
            }
            auto* texture = static_cast<SDL_GPUTexture*>(command.GetTexID());
            if (texture == nullptr)
                texture = white_;
            if (texture != bound) {
                const SDL_GPUTextureSamplerBinding sampled{.texture = texture, .sampler = sampler_};
                SDL_BindGPUFragmentSamplers(pass, 0, &sampled, 1);
                bound = texture;
            }
            const SDL_Rect scissor{int(left), int(top), int(right - left + 0.5f),
                                   int(bottom - top + 0.5f)};
            SDL_SetGPUScissor(pass, &scissor);
            // The bases turn offsets within a list into offsets within the shared buffers. After a
            // first list of 100 vertices and 150 indices, a command with IdxOffset 6 and VtxOffset
            // 0 starts at index 156 and adds 100 to each index it reads.
            SDL_DrawGPUIndexedPrimitives(pass, command.ElemCount, 1,
                                         std::uint32_t(index_base) + command.IdxOffset,
                                         std::int32_t(vertex_base + int(command.VtxOffset)), 0);
        }
        // These sums must follow the order in which upload() copied the lists, or a list would be
        // drawn with another's vertices.
        vertex_base += list->VtxBuffer.Size;
        index_base += list->IdxBuffer.Size;
    }
    SDL_EndGPURenderPass(pass);
}

}  // namespace ks::launcher::render
