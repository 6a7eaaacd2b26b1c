// The NVN device with its memory pool and the textures loaded into it, and the shader container
// with the pool laid over its code, whose programs the game draws with.
#pragma once

#include <nvn/nvn.h>

#include "sample/game/romfs.h"

namespace afterglow {

// Lives until the program ends, as does all that is made of it.
class Gpu {
public:
    // A piece of the pool, as NVN's objects, the CPU and the GPU each name it.
    struct Memory {
        ptrdiff_t offset;
        uint8_t* bytes;
        nvn::Address address;
    };

    Gpu();
    Gpu(const Gpu&) = delete;

    Memory allocate(size_t size);
    void make_render_target(NVNtexture& texture, int width, int height);
    // A render target that draws also sample, as the tone map does the scene.
    struct SampledTarget {
        const NVNtexture* texture;
        nvn::TextureHandle handle;
    };
    SampledTarget make_sampled_target(int width, int height, nvn::Format format);
    void make_depth_target(NVNtexture& texture, int width, int height);

    // Both throw FileError.
    nvn::TextureHandle load_texture(const char* path);
    void load_shaders(const char* path);
    void load_program(NVNprogram& program, ProgramIndex index);  // after load_shaders

    void bind_pools(NVNcommandBuffer& commands);

    NVNdevice device;
    NVNmemoryPool pool;

private:
    static constexpr int first_descriptor = 256;  // those below are the driver's
    static constexpr int most_textures = 8;

    void make_descriptor_pools();
    Memory make_texture(NVNtexture& texture, nvn::Format format, int width, int height);

    uint8_t* storage_;
    size_t used_ = 0;
    uint8_t* container_;      // the shader container, as the file holds it
    size_t code_offset_ = 0;  // of its code block, where the shader pool begins
    NVNmemoryPool shader_pool_;
    NVNtexturePool texture_pool_;
    NVNsamplerPool sampler_pool_;
    NVNsampler sampler_;
    NVNtexture textures_[most_textures];
    int texture_count_ = 0;
};

}  // namespace afterglow
