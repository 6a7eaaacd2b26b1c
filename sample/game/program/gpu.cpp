/*
 * Starts the graphics device and hands out what the renderer draws with: pieces of one memory
 * pool, textures and shader programs. The constructor takes two blocks from the heap, one for that
 * pool and one for the shader container. Targets, descriptor pools and loaded textures are cut
 * from the pool by allocate, which only moves forward. Shader code stays in the container's block
 * under a second pool, so load_shaders has to run before load_program.
 */
#include "sample/game/program/gpu.h"

#include <nn/os.h>

#include "sample/game/program/files.h"
#include "sample/game/romfs.h"

namespace afterglow {
namespace {

constexpr size_t page_size = 4096, descriptor_size = 32;
constexpr size_t pool_size = 24 * nn::os::MemoryHeapUnitSize;
constexpr size_t container_room = nn::os::MemoryHeapUnitSize;

uint8_t* allocate_block(size_t size) {
    uintptr_t address = 0;
    nn::os::AllocateMemoryBlock(&address, size);
    return reinterpret_cast<uint8_t*>(address);
}

// The heap is sized here for both blocks, so this must run before the container's block is taken.
// The constructor gets that order from the class, which declares storage_ ahead of container_.
uint8_t* allocate_pool_storage() {
    nn::os::SetMemoryHeapSize(pool_size + container_room);
    return allocate_block(pool_size);
}

template <class Value>
Value read(const uint8_t* at) {
    Value value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Where the container's variations and their programs' stages are: a few words of its header.
struct ContainerLayout {
    // Offsets in the container count from its first byte, so each step adds a stored word to
    // bytes. Variations are 64 bytes apart: variation 2 has its program's offset 128 bytes into
    // their array, and stage 1 is named by the word at byte 16 of the program.
    const uint8_t* bytes;

    uint32_t variation_count() const { return read<uint32_t>(grsc() + 28); }
    // The program in the first slot of a variation.
    const uint8_t* program(int variation) const {
        return bytes + read<uint64_t>(bytes + read<uint64_t>(grsc() + 32) + variation * 64);
    }
    const uint8_t* stage(const uint8_t* program, int index) const {
        return bytes + read<uint64_t>(program + 8 + index * 8);
    }
    const uint8_t* control(const uint8_t* stage) const { return bytes + read<uint64_t>(stage + 8); }
    uint64_t data_offset(const uint8_t* stage) const { return read<uint64_t>(stage + 16); }

private:
    const uint8_t* grsc() const { return bytes + read<uint16_t>(bytes + 22); }
};

}  // namespace

Gpu::Gpu() : storage_(allocate_pool_storage()), container_(allocate_block(container_room)) {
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
    // Last, since allocate asks the finished pool for its address.
    make_descriptor_pools();
}

// The count takes in the 256 slots below first_descriptor: 264 descriptors of 32 bytes are 8448
// bytes, which allocate rounds up to three pages for each pool.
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
    // One sampler serves all textures, so each handle made below pairs its own texture slot with
    // this sampler slot.
    nvnSamplerPoolRegisterSampler(&sampler_pool_, first_descriptor, &sampler_);
}

// Hands out the next free piece; nothing is given back. Pieces begin on page boundaries, so 5000
// bytes use up 8192. Comparing with the room left, before rounding, keeps a huge size from
// wrapping around.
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

void Gpu::make_depth_target(NVNtexture& texture, int width, int height) {
    make_texture(texture, nvn::Format::depth32f, width, height);
}

Gpu::SampledTarget Gpu::make_sampled_target(int width, int height, nvn::Format format) {
    // The slot is worked out before the count goes up, so the first texture gets descriptor 256
    // and the next 257. The texture lives in textures_, so the pointer returned lasts as long as
    // this object.
    const int descriptor = first_descriptor + texture_count_;
    NVNtexture& texture = textures_[texture_count_++];
    make_texture(texture, format, width, height);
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
    // Takes as many bytes as the texture's storage needs; the flush then lets the GPU see what the
    // CPU wrote.
    std::memcpy(memory.bytes, file.take(size), size);
    nvnMemoryPoolFlushMappedRange(&pool, memory.offset, size);
    nvnTexturePoolRegisterTexture(&texture_pool_, descriptor, &texture, nullptr);
    return nvnDeviceGetTextureHandle(&device, descriptor, first_descriptor);
}

// As a console game does: the container goes into memory whole, and a pool laid over its code
// block lets the GPU run the code where it lies.
void Gpu::load_shaders(const char* path) {
    File file(path);
    const size_t size = file.size();
    if (size > container_room)
        throw FileError(path, "is too large for its memory");
    std::memcpy(container_, file.take(size), size);
    const ContainerLayout layout{container_};
    if (layout.variation_count() < std::size(programs))
        throw FileError(path, "lacks programs");
    // Starts at the end of the file and falls to the lowest code offset among the stages used,
    // which is where the code block begins. The pool's storage has to start on a page, hence the
    // check after the loop.
    code_offset_ = size;
    for (int variation = 0; variation < int(std::size(programs)); ++variation)
        for (int index = 0; index < 2; ++index) {
            const uint64_t data =
                layout.data_offset(layout.stage(layout.program(variation), index));
            code_offset_ = data < code_offset_ ? data : code_offset_;
        }
    if (code_offset_ % page_size != 0)
        throw FileError(path, "has no code block of its own");

    NVNmemoryPoolBuilder builder;
    nvnMemoryPoolBuilderSetDefaults(&builder);
    nvnMemoryPoolBuilderSetDevice(&builder, &device);
    // Rounding up stays inside the block, as container_room is itself whole pages: 61808 bytes of
    // code take 65536.
    nvnMemoryPoolBuilderSetStorage(&builder, container_ + code_offset_,
                                   __builtin_align_up(size - code_offset_, page_size));
    nvnMemoryPoolInitialize(&shader_pool_, &builder);
}

void Gpu::load_program(NVNprogram& program, ProgramIndex index) {
    const ContainerLayout layout{container_};
    const uint8_t* record = layout.program(int(index));
    const nvn::Address code = nvnMemoryPoolGetBufferAddress(&shader_pool_);
    nvn::ShaderData stages[2];
    for (int stage = 0; stage < 2; ++stage) {
        const uint8_t* at = layout.stage(record, stage);
        // The stage's offset counts from the file's start but the pool begins at code_offset_:
        // with code from 8192, a stage at 8448 lies 256 bytes into the pool. The control part is a
        // plain pointer into the container.
        stages[stage] = {code + (layout.data_offset(at) - code_offset_), layout.control(at)};
    }
    nvnProgramInitialize(&program, &device);
    nvnProgramSetShaders(&program, std::size(stages), stages);
}

void Gpu::bind_pools(NVNcommandBuffer& commands) {
    nvnCommandBufferSetTexturePool(&commands, &texture_pool_);
    nvnCommandBufferSetSamplerPool(&commands, &sampler_pool_);
}

}  // namespace afterglow
