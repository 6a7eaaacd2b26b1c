/*
 * Lays the overlay's panel over an image about to be presented, by one of two routes. The CPU
 * route copies a finished picture from a host buffer straight into the target. The GPU route fills
 * a canvas with the background, blends sprites and layers over it in a colour pass and copies the
 * canvas back. `draw` picks the route, and both share the host buffers, whose `last_use` serial
 * keeps the CPU from overwriting bytes the GPU has yet to read. The target enters and leaves in
 * the transfer-destination layout.
 */
#include "gfx/vulkan/present/overlay_pass.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/env.h"
#include "core/trace.h"
#include "display/overlay/sprites.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"
#include "gfx/vulkan/frames/colour_pass.h"
#include "gfx/vulkan/present/pass_pipeline.h"

namespace ks::gfx::vk {

namespace {

using display::OverlayMode;
using display::SpriteDraw;

constexpr VkImageSubresourceLayers colour_layer{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
// The struct is pushed byte for byte, so its members must keep the order and sizes of the GLSL
// block below: eight vec2 and two floats, 72 bytes.
constexpr std::size_t sprite_constants_size = sizeof(display::SpriteConstants);
// The layers' sets are made again with the canvas; the sprites' once.
constexpr std::uint32_t sets_per_pool = 3;

// The sprite shaders. They read the block of `display::SpriteConstants`, and the CPU's
// `display::draw_sprite` does what they do, step for step.
constexpr const char* constants_block = R"(
layout(push_constant) uniform Sprite {
    vec2 centre;
    vec2 half_size;
    vec2 rotation;
    vec2 view;
    vec2 ring;
    vec2 clip;
    vec2 second_clip;
    vec2 rows;
    float alpha;
    float pad;
} k;
)";

// Builds two triangles from the vertex index, so no vertex buffer is bound. In a 200x100 view, a
// sprite centred at (100, 50) with half size (20, 10) and rotation (1, 0) has its first corner at
// pixel (80, 40), which is (-0.2, -0.2) in clip space and (0, 0) in the picture.
constexpr const char* vertex_main = R"(
layout(location = 0) out vec2 coordinate;
const vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1),
                               vec2(1, 1));
void main() {
    vec2 corner = corners[gl_VertexIndex];
    vec2 p = corner * k.half_size;
    vec2 turned = vec2(p.x * k.rotation.x - p.y * k.rotation.y,
                       p.x * k.rotation.y + p.y * k.rotation.x);
    gl_Position = vec4((k.centre + turned) / k.view * 2.0 - 1.0, 0.0, 1.0);
    coordinate = corner * 0.5 + 0.5;
}
)";

// Each test is switched off by its own values. A positive `ring.y` keeps the band between the two
// radii. The sign of a clip's second value picks the side that is dropped: (50, 1) drops columns
// from 50 on, (50, -1) those before 50, and 0 drops none. Rows are half-open, so (10, 20) keeps 10
// to 19. Alpha scales all four channels because the colour is premultiplied.
constexpr const char* fragment_main = R"(
layout(set = 0, binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 coordinate;
layout(location = 0) out vec4 colour;
bool clipped(vec2 clip, float x) {
    if (clip.y > 0.0)
        return x >= floor(clip.x);
    if (clip.y < 0.0)
        return x < floor(clip.x);
    return false;
}
void main() {
    vec2 d = gl_FragCoord.xy - k.centre;
    if (k.ring.y > 0.0) {
        float dd = d.x * d.x + d.y * d.y;
        if (dd < k.ring.x * k.ring.x || dd > k.ring.y * k.ring.y)
            discard;
    }
    float row = floor(gl_FragCoord.y);
    if (k.rows.y > k.rows.x && (row < floor(k.rows.x) || row >= floor(k.rows.y)))
        discard;
    float x = floor(gl_FragCoord.x);
    if (clipped(k.clip, x) || clipped(k.second_clip, x))
        discard;
    colour = texture(picture, coordinate) * k.alpha;
}
)";

// GLSL wants the version line ahead of the declarations, and putting the shared block in here
// gives both stages the same push constants.
std::string shader(const char* main) {
    return std::string("#version 460\n") + constants_block + main;
}

// The canvas holds the frame's bytes as they are: the unsigned-normalised twin of its format, so
// that blending works on the stored values as the CPU's composition does.
VkFormat canvas_format_of(VkFormat format) {
    // The sRGB and plain variants of a format share one canvas format, and so one pipeline.
    // `UNDEFINED` is the answer for an unsuited format, which `draw` turns away.
    switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB: return VK_FORMAT_B8G8R8A8_UNORM;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB: return VK_FORMAT_R8G8B8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
    }
}

bool blue_first(VkFormat format) { return canvas_format_of(format) == VK_FORMAT_B8G8R8A8_UNORM; }

// Waits on all commands on both sides, so callers name just the accesses. With the same layout
// twice it changes no layout and merely orders the memory accesses.
void target_barrier(const DeviceCalls& vk, VkCommandBuffer cmd, VkImage image, VkImageLayout from,
                    VkImageLayout to, VkAccessFlags2 from_access, VkAccessFlags2 to_access) {
    record_colour_image_barrier(vk, cmd, image, from, to, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                from_access, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, to_access);
}

}  // namespace

OverlayPassSettings OverlayPassSettings::from_environment() {
    return {.cpu = env::integer("KS_PCMENU_CPU").value_or(0) != 0};
}

OverlayPass::OverlayPass(const Device& device, Allocator& allocator, CommandStream& stream,
                         const ShaderCompiler* compiler, OverlaySource& source,
                         OverlayPassSettings settings)
    : device_(device),
      vk_(device.calls()),
      allocator_(allocator),
      stream_(stream),
      compiler_(compiler),
      source_(source),
      settings_(settings) {}

// Vulkan ignores null handles here, so a pass that never made its GPU objects is destroyed the
// same way. The framebuffer goes before the canvas whose view it refers to, and the pools take
// their descriptor sets with them. The GPU must have finished with these objects beforehand.
OverlayPass::~OverlayPass() {
    const VkDevice handle = device_.handle();
    vk_.vkDestroyFramebuffer(handle, canvas_framebuffer_, nullptr);
    canvas_.reset();
    for (Picture& picture : layers_)
        picture.image.reset();
    for (Picture& picture : sprites_)
        picture.image.reset();
    for (const Pipeline& pipeline : pipelines_) {
        vk_.vkDestroyPipeline(handle, pipeline.pipeline, nullptr);
        vk_.vkDestroyRenderPass(handle, pipeline.render_pass, nullptr);
    }
    vk_.vkDestroyDescriptorPool(handle, layer_pool_, nullptr);
    vk_.vkDestroyDescriptorPool(handle, sprite_pool_, nullptr);
    vk_.vkDestroyShaderModule(handle, vertex_, nullptr);
    vk_.vkDestroyShaderModule(handle, fragment_, nullptr);
    vk_.vkDestroyPipelineLayout(handle, layout_, nullptr);
    vk_.vkDestroyDescriptorSetLayout(handle, set_layout_, nullptr);
    vk_.vkDestroySampler(handle, sampler_, nullptr);
}

// Records into `cmd` outside any render pass, since both routes use copy commands. `readable`
// tells whether the target may also be copied from, which the GPU route needs to use the live
// image as its background.
void OverlayPass::draw(VkCommandBuffer cmd, VkImage target, VkFormat format, Extent extent,
                       bool readable) {
    if (!extent.has_area())
        return;
    const VkFormat canvas_format = canvas_format_of(format);
    // The pictures are 8-bit colour: an image of wider texels (HDR output) gets none of them.
    if (canvas_format == VK_FORMAT_UNDEFINED) {
        ++counters_.unsuited_frames;
        return;
    }
    // Settled once, at the first frame with a suitable format, and told to the source before its
    // first `compose`.
    if (!gpu_) {
        gpu_ = choose(canvas_format);
        source_.set_gpu_compose(*gpu_);
        core::buffered_printf("pcmenu: the panel is composed on the %s\n", *gpu_ ? "GPU" : "CPU");
    }
    display::OverlayPicture picture;
    if (!source_.compose(int(extent.width), int(extent.height), picture))
        return;
    // The overlay keeps its pictures inside the window; a picture that is not is left out.
    if (picture.width <= 0 || picture.height <= 0 || picture.x < 0 || picture.y < 0 ||
        picture.x + picture.width > int(extent.width) ||
        picture.y + picture.height > int(extent.height))
        return;
    // Asked again at each frame because the target's format may have changed since the choice; a
    // format without a pipeline takes the CPU route.
    const bool gpu = *gpu_ && pipeline_for(canvas_format) != nullptr;
    // The CPU route copies bytes without converting them, so red and blue are exchanged beforehand
    // for a blue-first target.
    HostPicture& host = write_picture(picture, gpu, !gpu && blue_first(format));
    if (gpu)
        compose(cmd, host, target, canvas_format, picture, readable);
    else
        copy_in(cmd, host, target, picture);
    // The commands recorded now go out with the next submission: if 41 was the last one submitted,
    // this buffer is in use until 42 is done. `write_picture` checks this serial before it writes
    // to the buffer again.
    host.last_use = stream_.submitted_serial() + 1;
}

// Makes the pipeline for the first format as part of the decision, so a driver that refuses it
// settles the choice on the CPU.
bool OverlayPass::choose(VkFormat canvas_format) {
    if (settings_.cpu || !compiler_)
        return false;
    return make_shared_objects() && pipeline_for(canvas_format) != nullptr;
}

// Run once, from `choose`. When a shader does not compile, the objects already made stay in their
// members until the destructor frees them.
bool OverlayPass::make_shared_objects() {
    sampler_ = make_edge_sampler(device_, "vkCreateSampler(V.device, &si, NULL, &g_gpu.smp)");
    set_layout_ = make_picture_set_layout(
        device_, 1, "vkCreateDescriptorSetLayout(V.device, &li, NULL, &g_gpu.dl)");
    layout_ = make_pass_layout(device_, set_layout_,
                               VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                               std::uint32_t(sprite_constants_size),
                               "vkCreatePipelineLayout(V.device, &pli, NULL, &g_gpu.pl)");
    // One set for each of the three sprite textures. The layers have a pool of their own, because
    // that one is retired with the canvas while these sets stay.
    sprite_pool_ = make_picture_pool(device_, sets_per_pool, sets_per_pool,
                                     "vkCreateDescriptorPool(V.device, &dpi, NULL, &g_gpu.dp)");
    vertex_ = compiler_->module(device_, CompileStage::vertex, shader(vertex_main),
                                "PC menu panel, vertex stage");
    fragment_ = compiler_->module(device_, CompileStage::fragment, shader(fragment_main),
                                  "PC menu panel, fragment stage");
    return vertex_ && fragment_;
}

// Finds the format's pipeline or makes it in a free slot. Null means the format cannot be drawn on
// the GPU: no shaders, no slot left, or a refusal by the driver.
const OverlayPass::Pipeline* OverlayPass::pipeline_for(VkFormat format) {
    if (format == VK_FORMAT_UNDEFINED || !vertex_ || !fragment_)
        return nullptr;
    for (const Pipeline& pipeline : pipelines_)
        if (pipeline.format == format)
            return pipeline.pipeline ? &pipeline : nullptr;
    const auto free = std::ranges::find(pipelines_, VK_FORMAT_UNDEFINED, &Pipeline::format);
    if (free == pipelines_.end())
        return nullptr;
    Pipeline& made = *free;
    // The slot is claimed before the pipeline is made. After a refusal it keeps the format with a
    // null pipeline, so later calls return null at once, without another attempt or another
    // printed line.
    made.format = format;
    // The pass loads the attachment instead of clearing it, because the background is copied into
    // the canvas before the pass begins.
    if (device_.caps().render_passes)
        made.render_pass =
            make_colour_render_pass(device_, format, VK_ATTACHMENT_LOAD_OP_LOAD,
                                    "vkCreateRenderPass(V.device, &rpi, NULL, &g_gpu.rp)");
    // Premultiplied colour over what the canvas holds.
    const VkResult result = make_pass_pipeline(device_,
                                               {.vertex = vertex_,
                                                .fragment = fragment_,
                                                .layout = layout_,
                                                .format = format,
                                                .render_pass = made.render_pass,
                                                .premultiplied = true},
                                               made.pipeline);
    if (result != VK_SUCCESS) {
        core::buffered_printf(
            "pcmenu: THE DRIVER REFUSED the panel's pipeline (%s): the panel is composed on the "
            "CPU\n",
            result_name(result).c_str());
        return nullptr;
    }
    return &made;
}

// Returns the host buffer that holds this picture, filling one if needed. `swap` and `gpu` belong
// to the comparison along with version and mode, since they change the bytes or the layers stored
// for the same picture.
OverlayPass::HostPicture& OverlayPass::write_picture(const display::OverlayPicture& picture,
                                                     bool gpu, bool swap) {
    const OverlayMode mode = source_.mode();
    if (current_host_ >= 0) {
        HostPicture& current = host_[std::size_t(current_host_)];
        if (current.version == picture.version && current.mode == mode && current.swapped == swap &&
            current.gpu == gpu)
            return current;
    }
    // The frame-time overlay changes at every frame: its next picture is written into the other
    // buffer while the GPU may still read the last. The others change seldom and keep to one.
    current_host_ = mode == OverlayMode::performance ? (current_host_ + 1) % int(host_.size()) : 0;
    HostPicture& host = host_[std::size_t(current_host_)];
    counters_.second_buffer += current_host_ == 1 ? 1 : 0;
    // The copy recorded from this buffer may still be running, and writing now would change what
    // it reads. This also has to come before the buffer is replaced below, which gives up the old
    // one.
    if (stream_.is_pending(host.last_use))
        stream_.wait_serial(host.last_use, std::chrono::nanoseconds::max());
    const std::size_t bytes = std::size_t(picture.width) * std::size_t(picture.height) * 4;
    // With layers the buffer holds three pictures end to end: the still one, then layers 1 and 2.
    // At 640x360 each takes 921,600 bytes, so the layers start at 921,600 and 1,843,200 of
    // 2,764,800.
    const bool layers = gpu && mode != OverlayMode::performance;
    const std::size_t size = bytes * (layers ? 3 : 1);
    // A buffer that is large enough is kept, so it grows with the largest picture and does not
    // shrink.
    if (!host.buffer || host.buffer.size() < size)
        host.buffer = Buffer::create(device_, allocator_, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    auto* mapped = reinterpret_cast<std::uint8_t*>(host.buffer.mapped());
    source_.copy_picture(mapped);
    // Exchanges bytes 0 and 2 of each texel in the first picture; green and alpha stay where they
    // are.
    if (swap)
        for (std::size_t i = 0; i < bytes; i += 4)
            std::swap(mapped[i], mapped[i + 2]);
    // Both flags are written each time, so a layer the source did not supply, or one from an
    // earlier picture, is not uploaded by `compose`.
    for (int layer = 0; layer < 2; ++layer)
        host.layer_filled[layer] =
            layers && source_.copy_layer(layer + 1, mapped + bytes * std::size_t(layer + 1));
    host.version = picture.version;
    host.mode = mode;
    host.swapped = swap;
    host.gpu = gpu;
    ++counters_.pictures;
    return host;
}

void OverlayPass::copy_in(VkCommandBuffer cmd, const HostPicture& host, VkImage target,
                          const display::OverlayPicture& picture) {
    // After what the present wrote into the image.
    target_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // Row length and image height stay zero, which Vulkan reads as tightly packed rows, the way
    // `write_picture` sizes them. The copy replaces the target's texels without blending.
    const VkBufferImageCopy region{
        .imageSubresource = colour_layer,
        .imageOffset = {picture.x, picture.y, 0},
        .imageExtent = {std::uint32_t(picture.width), std::uint32_t(picture.height), 1}};
    vk_.vkCmdCopyBufferToImage(cmd, host.buffer.handle(), target,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ++counters_.cpu_frames;
}

// Keeps the canvas while size and format match; otherwise it makes the canvas, the layers and
// their descriptor pool anew. Commands recorded earlier may still refer to the old objects, so
// those are handed to the stream and not destroyed here.
void OverlayPass::resize_canvas(VkFormat format, int width, int height) {
    if (canvas_ && canvas_width_ == width && canvas_height_ == height &&
        canvas_->info().format == format)
        return;
    // What the GPU may still use goes once it is done with it.
    auto old_canvas = std::shared_ptr<Image>(std::move(canvas_));
    // Shared pointers keep the lambda below copyable, which capturing the unique owners would not.
    std::array<std::shared_ptr<Image>, 3> old_layers;
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        old_layers[i] = std::shared_ptr<Image>(std::move(layers_[i].image));
        // Also drops the descriptor set's handle, which dies with the old pool.
        layers_[i] = {};
    }
    stream_.retire([device = &device_, framebuffer = canvas_framebuffer_, pool = layer_pool_,
                    old_canvas, old_layers]() mutable {
        // Null at the first call, and also when the pipelines use no render-pass objects.
        if (framebuffer)
            device->calls().vkDestroyFramebuffer(device->handle(), framebuffer, nullptr);
        if (pool)
            device->calls().vkDestroyDescriptorPool(device->handle(), pool, nullptr);
        old_canvas.reset();
        for (auto& layer : old_layers)
            layer.reset();
    });
    // Cleared so that `compose` makes a framebuffer for the new canvas view.
    canvas_framebuffer_ = VK_NULL_HANDLE;
    layers_version_ = 0;
    // No host buffer has index -1, so the next `compose` uploads the layers into their new images
    // even when the picture's version has not changed.
    layers_host_ = -1;
    canvas_width_ = width;
    canvas_height_ = height;

    ImageInfo info;
    info.format = format;
    info.extent = {std::uint32_t(width), std::uint32_t(height), 1};
    // Destination for the background copy, attachment for the sprites, source for the copy back
    // into the target.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    canvas_ = std::make_unique<Image>(device_, allocator_, info);
    layer_pool_ = make_picture_pool(device_, sets_per_pool, sets_per_pool,
                                    "vkCreateDescriptorPool(V.device, &dpi, NULL, &g_gpu.layers)");
    for (Picture& layer : layers_)
        make_picture(layer, width, height, layer_pool_);
}

// Makes an empty image and the descriptor set that points at it. The format is RGBA whatever the
// canvas uses, as sampling delivers the channels by name. The pool must have a set left; sets are
// not freed one by one but go with their pool.
void OverlayPass::make_picture(Picture& picture, int width, int height, VkDescriptorPool pool) {
    ImageInfo info;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {std::uint32_t(width), std::uint32_t(height), 1};
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    picture.image = std::make_unique<Image>(device_, allocator_, info);
    // Until `upload` sets this, the contents are undefined and `compose` skips the picture.
    picture.filled = false;
    const VkDescriptorSetAllocateInfo allocate{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
        .descriptorPool = pool,
        .descriptorSetCount = 1,
        .pSetLayouts = &set_layout_};
    check(vk_.vkAllocateDescriptorSets(device_.handle(), &allocate, &picture.set),
          "vkAllocateDescriptorSets(V.device, &ai, &g_gpu.tex[i].set)");
    // Names the layout `upload` leaves the image in, so the set is valid to draw with once the
    // picture is filled.
    const VkDescriptorImageInfo image{.sampler = sampler_,
                                      .imageView = picture.image->view(ViewKey{}),
                                      .imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                                     .dstSet = picture.set,
                                     .dstBinding = 0,
                                     .descriptorCount = 1,
                                     .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                     .pImageInfo = &image};
    vk_.vkUpdateDescriptorSets(device_.handle(), 1, &write, 0, nullptr);
}

// Copies and layout changes are not allowed while the colour pass is open, so uploads are recorded
// before it begins. `buffer` must outlive the GPU's copy; `offset` picks one of several pictures
// packed in it.
void OverlayPass::upload(VkCommandBuffer cmd, Picture& picture, VkBuffer buffer,
                         VkDeviceSize offset) {
    Image& image = *picture.image;
    image.change_layout(cmd, ImageLayout::transfer_destination);
    const VkBufferImageCopy region{.bufferOffset = offset,
                                   .imageSubresource = colour_layer,
                                   .imageExtent = image.info().extent};
    vk_.vkCmdCopyBufferToImage(cmd, buffer, image.handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);
    image.change_layout(cmd, ImageLayout::shader_read);
    picture.filled = true;
}

void OverlayPass::upload_sprites(VkCommandBuffer cmd) {
    if (sprites_uploaded_)
        return;
    // Set before the textures are looked at, so a source that has none is not asked again at later
    // frames.
    sprites_uploaded_ = true;
    std::array<display::OverlayTexture, 3> textures;
    VkDeviceSize total = 0;
    // Two rounds: this one adds up the sizes, the next packs the pixels one after another. Both
    // skip a texture by the same test, which keeps the offsets within the total. Textures of 64x64
    // and 32x16 need 18,432 bytes, the second starting at 16,384.
    for (std::size_t i = 0; i < textures.size(); ++i) {
        textures[i] = source_.texture(int(i));
        if (textures[i].pixels && textures[i].width > 0 && textures[i].height > 0)
            total += VkDeviceSize(textures[i].width) * VkDeviceSize(textures[i].height) * 4;
    }
    if (total == 0)
        return;
    sprite_buffer_ = Buffer::create(device_, allocator_, total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    VkDeviceSize offset = 0;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const display::OverlayTexture& texture = textures[i];
        if (!texture.pixels || texture.width <= 0 || texture.height <= 0)
            continue;
        const VkDeviceSize bytes = VkDeviceSize(texture.width) * VkDeviceSize(texture.height) * 4;
        std::memcpy(sprite_buffer_.mapped() + offset, texture.pixels, bytes);
        // A skipped texture gets no image and stays unfilled, so draws that name it are passed
        // over.
        make_picture(sprites_[i], texture.width, texture.height, sprite_pool_);
        upload(cmd, sprites_[i], sprite_buffer_.handle(), offset);
        offset += bytes;
    }
    // Read by this frame's copies only: freed once they are done.
    auto buffer = std::make_shared<Buffer>(std::move(sprite_buffer_));
    stream_.retire([buffer]() mutable { buffer.reset(); });
}

void OverlayPass::compose(VkCommandBuffer cmd, HostPicture& host, VkImage target, VkFormat format,
                          const display::OverlayPicture& picture, bool readable) {
    const int width = picture.width, height = picture.height;
    // `draw` takes this route after finding a pipeline for the same format, so the pointer is not
    // null here.
    const Pipeline& pipeline = *pipeline_for(format);
    // Comes before the uploads because it may replace the layer images they write into.
    resize_canvas(format, width, height);
    upload_sprites(cmd);

    const VkDeviceSize bytes = VkDeviceSize(width) * VkDeviceSize(height) * 4;
    // Skips the upload when these images already hold this version from this host buffer. The
    // buffer's index counts too, as the pictures alternate between buffers in performance mode.
    if (layers_version_ != host.version || layers_host_ != current_host_) {
        layers_version_ = host.version;
        layers_host_ = current_host_;
        // The still picture goes into the last slot; layers 1 and 2 take slots 0 and 1.
        upload(cmd, layers_[2], host.buffer.handle(), 0);
        for (std::size_t i = 0; i < 2; ++i) {
            // Cleared first, so a layer missing from the new picture is not drawn with the old
            // one's contents.
            layers_[i].filled = false;
            if (host.layer_filled[i])
                upload(cmd, layers_[i], host.buffer.handle(), bytes * (i + 1));
        }
    }
    SpriteDraw draws[display::most_sprite_draws];
    bool background = true;
    // The count comes from the source; clamping keeps the loop below inside `draws`, and a
    // negative answer draws nothing.
    const int count =
        std::clamp(source_.draw_list(width, height, draws, display::most_sprite_draws, background),
                   0, display::most_sprite_draws);
    // The live image can serve as background only when it can be copied from; otherwise the still
    // picture takes its place.
    background = background && readable;

    Image& canvas = *canvas_;
    canvas.change_layout(cmd, ImageLayout::transfer_destination);
    if (background) {
        // The copy must see what was written into the target before, and it needs the source
        // layout. The target is turned back after the pass.
        target_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_ACCESS_2_TRANSFER_READ_BIT);
        const VkImageCopy region{.srcSubresource = colour_layer,
                                 .srcOffset = {picture.x, picture.y, 0},
                                 .dstSubresource = colour_layer,
                                 .extent = {std::uint32_t(width), std::uint32_t(height), 1}};
        vk_.vkCmdCopyImage(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, canvas.handle(),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    } else {
        // The overlay's still picture is the background.
        const VkBufferImageCopy region{
            .imageSubresource = colour_layer,
            .imageExtent = {std::uint32_t(width), std::uint32_t(height), 1}};
        vk_.vkCmdCopyBufferToImage(cmd, host.buffer.handle(), canvas.handle(),
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    canvas.change_layout(cmd, ImageLayout::color_attachment);

    const VkRect2D area{{0, 0}, {std::uint32_t(width), std::uint32_t(height)}};
    const VkImageView view = canvas.view(ViewKey{.mode = ViewKey::attachment});
    // Needed only with render-pass objects and made once for each canvas; `resize_canvas` clears
    // the handle when the view goes.
    if (pipeline.render_pass && !canvas_framebuffer_) {
        const VkFramebufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                           .renderPass = pipeline.render_pass,
                                           .attachmentCount = 1,
                                           .pAttachments = &view,
                                           .width = std::uint32_t(width),
                                           .height = std::uint32_t(height),
                                           .layers = 1};
        check(vk_.vkCreateFramebuffer(device_.handle(), &info, nullptr, &canvas_framebuffer_),
              "vkCreateFramebuffer(V.device, &fbi, NULL, &g_gpu.canvas_fb)");
    }
    const ColourPass pass{.view = view,
                          .area = area,
                          .render_pass = pipeline.render_pass,
                          .framebuffer = canvas_framebuffer_};
    begin_colour_pass(vk_, cmd, pass, pipeline.pipeline);
    // List order is drawing order: a later sprite blends over an earlier one.
    for (int i = 0; i < count; ++i) {
        const std::int32_t index = draws[i].picture;
        // Indices 0 to 2 name the sprite textures and -3 to -1 the layers: -3 is slot 0 and -1 is
        // slot 2, the still picture. Any other index gives null and is skipped.
        Picture* source = index >= 0 && index < 3    ? &sprites_[std::size_t(index)]
                          : index >= -3 && index < 0 ? &layers_[std::size_t(index + 3)]
                                                     : nullptr;
        if (!source || !source->filled)
            continue;
        // Positions are relative to the canvas, not the window; the panel's offset enters with the
        // copies from and to the target.
        const display::SpriteConstants constants =
            display::sprite_constants(draws[i], width, height);
        vk_.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout_, 0, 1,
                                    &source->set, 0, nullptr);
        vk_.vkCmdPushConstants(cmd, layout_,
                               VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               std::uint32_t(sprite_constants_size), &constants);
        vk_.vkCmdDraw(cmd, 6, 1, 0, 0);
        ++counters_.sprites;
    }
    end_colour_pass(vk_, cmd, pass);

    canvas.change_layout(cmd, ImageLayout::transfer_source);
    // Either way the target ends in the transfer-destination layout. After a background copy this
    // waits for that read and turns the layout back; otherwise it just orders the coming copy
    // after earlier writes.
    if (background)
        target_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_READ_BIT,
                       VK_ACCESS_2_TRANSFER_WRITE_BIT);
    else
        target_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // An image copy moves stored bytes without conversion, so an sRGB target receives the blended
    // values exactly as the canvas holds them.
    const VkImageCopy region{.srcSubresource = colour_layer,
                             .dstSubresource = colour_layer,
                             .dstOffset = {picture.x, picture.y, 0},
                             .extent = {std::uint32_t(width), std::uint32_t(height), 1}};
    vk_.vkCmdCopyImage(cmd, canvas.handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ++counters_.gpu_frames;
}

}  // namespace ks::gfx::vk
