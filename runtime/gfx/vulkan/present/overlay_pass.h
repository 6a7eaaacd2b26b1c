// The overlays on the Vulkan renderer: the frame-time overlay, the settings panel and the splash,
// laid over the finished picture before it is shown. The overlay composes them on the CPU; here
// they are either copied into the picture as they are, or composed on the GPU: the picture's
// part of the frame (or the overlay's still picture) in a canvas image, the overlay's layers and
// sprite pictures drawn over it with one small pipeline, and the canvas copied back.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "display/overlay/overlay.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/memory/buffer.h"
#include "gfx/vulkan/stages/shader_compiler.h"

namespace ks::gfx::vk {

// What the pass asks of the overlay; the overlay's own functions unless a test says otherwise.
class OverlaySource {
public:
    virtual ~OverlaySource() = default;
    virtual void set_gpu_compose(bool on) { display::overlay_set_gpu_compose(on); }
    virtual bool compose(int width, int height, display::OverlayPicture& picture) {
        return display::overlay_compose(width, height, picture);
    }
    virtual display::OverlayMode mode() { return display::overlay_mode(); }
    virtual void copy_picture(std::uint8_t* destination) {
        display::overlay_copy_picture(destination);
    }
    virtual bool copy_layer(int layer, std::uint8_t* destination) {
        return display::overlay_copy_layer(layer, destination);
    }
    virtual display::OverlayTexture texture(int index) {
        return display::overlay_make_texture(index);
    }
    virtual int draw_list(int width, int height, display::SpriteDraw* draws, int capacity,
                          bool& background) {
        return display::overlay_build_gpu_draw_list(width, height, draws, capacity, background);
    }
};

struct OverlayPassSettings {
    bool cpu = false;  // KS_PCMENU_CPU: copy the CPU's picture, make no pipeline

    static OverlayPassSettings from_environment();
};

struct OverlayPassCounters {
    std::uint64_t pictures = 0;         // new picture contents written for the renderer
    std::uint64_t second_buffer = 0;    // of them, into the second picture buffer
    std::uint64_t gpu_frames = 0;       // frames composed on the GPU
    std::uint64_t cpu_frames = 0;       // frames with the CPU's picture copied in
    std::uint64_t sprites = 0;          // sprite draws recorded
    std::uint64_t unsuited_frames = 0;  // frames of a format the pictures cannot be laid on
};

class OverlayPass {
public:
    // Without a compiler the pictures are copied.
    OverlayPass(const Device& device, Allocator& allocator, CommandStream& stream,
                const ShaderCompiler* compiler, OverlaySource& source,
                OverlayPassSettings settings);
    // Once the GPU is done with what the pass recorded.
    ~OverlayPass();

    OverlayPass(const OverlayPass&) = delete;
    OverlayPass& operator=(const OverlayPass&) = delete;

    // Lays the overlay over `target`, an image of `format` and `extent` in the transfer-destination
    // layout, which it leaves in; `readable` when the image allows transfer-source use.
    void draw(VkCommandBuffer cmd, VkImage target, VkFormat format, Extent extent, bool readable);

    // Known after the first picture.
    std::optional<bool> gpu() const { return gpu_; }
    const OverlayPassCounters& counters() const { return counters_; }

private:
    struct HostPicture {
        Buffer buffer;
        std::uint64_t last_use = 0;  // serial
        std::uint64_t version = 0;
        display::OverlayMode mode = display::OverlayMode::none;
        bool swapped = false;  // red and blue swapped for the target
        bool gpu = false;      // written for the GPU's composition: the still picture and layers
        bool layer_filled[2] = {false, false};
    };
    // An image a sprite samples, with its set.
    struct Picture {
        std::unique_ptr<Image> image;
        VkDescriptorSet set = VK_NULL_HANDLE;
        bool filled = false;
    };
    struct Pipeline {
        VkFormat format = VK_FORMAT_UNDEFINED;
        VkRenderPass render_pass = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };

    bool choose(VkFormat canvas_format);
    bool make_shared_objects();
    const Pipeline* pipeline_for(VkFormat format);
    HostPicture& write_picture(const display::OverlayPicture& picture, bool gpu, bool swap);
    void copy_in(VkCommandBuffer cmd, const HostPicture& host, VkImage target,
                 const display::OverlayPicture& picture);
    void compose(VkCommandBuffer cmd, HostPicture& host, VkImage target, VkFormat format,
                 const display::OverlayPicture& picture, bool readable);
    void resize_canvas(VkFormat format, int width, int height);
    void make_picture(Picture& picture, int width, int height, VkDescriptorPool pool);
    void upload(VkCommandBuffer cmd, Picture& picture, VkBuffer buffer, VkDeviceSize offset);
    void upload_sprites(VkCommandBuffer cmd);

    const Device& device_;
    const DeviceCalls& vk_;
    Allocator& allocator_;
    CommandStream& stream_;
    const ShaderCompiler* compiler_;
    OverlaySource& source_;
    OverlayPassSettings settings_;
    std::optional<bool> gpu_;

    std::array<HostPicture, 2> host_;
    int current_host_ = -1;

    VkSampler sampler_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout layout_ = VK_NULL_HANDLE;
    VkDescriptorPool sprite_pool_ = VK_NULL_HANDLE;
    VkDescriptorPool layer_pool_ = VK_NULL_HANDLE;  // made again with the canvas
    VkShaderModule vertex_ = VK_NULL_HANDLE, fragment_ = VK_NULL_HANDLE;
    std::array<Pipeline, 2> pipelines_{};

    // The canvas and its framebuffer (render-pass mode), the layers (0 and 1 the overlay's,
    // 2 its still picture) and the sprite pictures.
    std::unique_ptr<Image> canvas_;
    VkFramebuffer canvas_framebuffer_ = VK_NULL_HANDLE;
    int canvas_width_ = 0, canvas_height_ = 0;
    std::array<Picture, 3> layers_;
    std::array<Picture, 3> sprites_;
    Buffer sprite_buffer_;
    bool sprites_uploaded_ = false;
    std::uint64_t layers_version_ = 0;
    int layers_host_ = -1;

    OverlayPassCounters counters_;
};

}  // namespace ks::gfx::vk
