// The NVN device with its one memory pool, and the textures and programs loaded into that.
#pragma once

#include <nvn/nvn.h>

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
    SampledTarget make_sampled_target(int width, int height);

    // Both throw FileError.
    nvn::TextureHandle load_texture(const char* path);
    void load_program(NVNprogram& program, const char* vertex_path, const char* fragment_path);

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
    NVNtexturePool texture_pool_;
    NVNsamplerPool sampler_pool_;
    NVNsampler sampler_;
    NVNtexture textures_[most_textures];
    int texture_count_ = 0;
};

}  // namespace afterglow
