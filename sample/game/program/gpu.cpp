#include "sample/game/program/gpu.h"

#include <nn/os.h>

#include "sample/game/program/files.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

constexpr size_t page_size = 4096, descriptor_size = 32;
constexpr size_t pool_size = 12 * nn::os::MemoryHeapUnitSize;

uint8_t* allocate_pool_storage() {
    uintptr_t address = 0;
    nn::os::SetMemoryHeapSize(pool_size);
    nn::os::AllocateMemoryBlock(&address, pool_size);
    return reinterpret_cast<uint8_t*>(address);
}

}  // namespace

Gpu::Gpu() : storage_(allocate_pool_storage()) {
    nvn::load_procedures();
    NVNdeviceBuilder device_builder;
    nvnDeviceBuilderSetDefaults(&device_builder);
    nvnDeviceInitialize(&device, &device_builder);
    nvnDeviceSetWindowOriginMode(&device, nvn::Origin::upper_left);

    NVNmemoryPoolBuilder pool_builder;
    nvnMemoryPoolBuilderSetDefaults(&pool_builder);
    nvnMemoryPoolBuilderSetDevice(&pool_builder, &device);
    nvnMemoryPoolBuilderSetStorage(&pool_builder, storage_, pool_size);
    nvnMemoryPoolInitialize(&pool, &pool_builder);
    make_descriptor_pools();
}

void Gpu::make_descriptor_pools() {
    constexpr int count = first_descriptor + most_textures;
    nvnTexturePoolInitialize(&texture_pool_, &pool, allocate(count * descriptor_size).offset,
                             count);
    nvnSamplerPoolInitialize(&sampler_pool_, &pool, allocate(count * descriptor_size).offset,
                             count);

    constexpr nvn::Wrap clamp = nvn::Wrap::clamp_to_edge;
    NVNsamplerBuilder builder;
    nvnSamplerBuilderSetDefaults(&builder);
    nvnSamplerBuilderSetMinMagFilter(&builder, nvn::Filter::linear, nvn::Filter::linear);
    nvnSamplerBuilderSetWrapMode(&builder, clamp, clamp, clamp);
    nvnSamplerInitialize(&sampler_, &builder);
    nvnSamplerPoolRegisterSampler(&sampler_pool_, first_descriptor, &sampler_);
}

Gpu::Memory Gpu::allocate(size_t size) {
    if (size > pool_size - used_)
        throw FileError("the textures", "are too large for the memory pool");
    const ptrdiff_t offset = used_;
    used_ += __builtin_align_up(size, page_size);
    return {offset, storage_ + offset, nvnMemoryPoolGetBufferAddress(&pool) + offset};
}

Gpu::Memory Gpu::make_texture(NVNtexture& texture, nvn::Format format, int width, int height) {
    NVNtextureBuilder builder;
    nvnTextureBuilderSetDefaults(&builder);
    nvnTextureBuilderSetDevice(&builder, &device);
    nvnTextureBuilderSetTarget(&builder, nvn::Target::plane);
    nvnTextureBuilderSetFormat(&builder, format);
    nvnTextureBuilderSetSize2D(&builder, width, height);
    const Memory memory = allocate(nvnTextureBuilderGetStorageSize(&builder));
    nvnTextureBuilderSetStorage(&builder, &pool, memory.offset);
    nvnTextureInitialize(&texture, &builder);
    return memory;
}

void Gpu::make_render_target(NVNtexture& texture, int width, int height) {
    make_texture(texture, nvn::Format::rgba8, width, height);
}

Gpu::SampledTarget Gpu::make_sampled_target(int width, int height) {
    const int descriptor = first_descriptor + texture_count_;
    NVNtexture& texture = textures_[texture_count_++];
    make_render_target(texture, width, height);
    nvnTexturePoolRegisterTexture(&texture_pool_, descriptor, &texture, nullptr);
    return {&texture, nvnDeviceGetTextureHandle(&device, descriptor, first_descriptor)};
}

// The file is already laid out as the GPU wants it, so it goes straight into the texture's memory.
nvn::TextureHandle Gpu::load_texture(const char* path) {
    File file(path);
    const auto [format, width, height] = file.take<TextureHeader>();
    const int descriptor = first_descriptor + texture_count_;
    NVNtexture& texture = textures_[texture_count_++];
    const Memory memory = make_texture(texture, nvn::Format(format), width, height);

    const size_t size = nvnTextureGetStorageSize(&texture);
    std::memcpy(memory.bytes, file.take(size), size);
    nvnMemoryPoolFlushMappedRange(&pool, memory.offset, size);
    nvnTexturePoolRegisterTexture(&texture_pool_, descriptor, &texture, nullptr);
    return nvnDeviceGetTextureHandle(&device, descriptor, first_descriptor);
}

void Gpu::load_program(NVNprogram& program, const char* vertex_path, const char* fragment_path) {
    const auto load_stage = [this](File& file) -> nvn::ShaderData {
        const auto [control_size, data_size] = file.take<ShaderHeader>();
        const uint8_t* control = file.take(control_size);
        const Memory data = allocate(data_size);
        std::memcpy(data.bytes, file.take(data_size), data_size);
        return {data.address, control};
    };
    File vertex(vertex_path), fragment(fragment_path);
    const nvn::ShaderData stages[] = {load_stage(vertex), load_stage(fragment)};
    nvnProgramInitialize(&program, &device);
    nvnProgramSetShaders(&program, std::size(stages), stages);
}

void Gpu::bind_pools(NVNcommandBuffer& commands) {
    nvnCommandBufferSetTexturePool(&commands, &texture_pool_);
    nvnCommandBufferSetSamplerPool(&commands, &sampler_pool_);
}

}  // namespace afterglow
