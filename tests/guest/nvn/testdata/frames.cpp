// Clears and presents a few frames, with the textures laid out by the SDK's storage rules.
#include <nvn/nvn.h>
#include <stdio.h>

namespace {

// The pool is built on this one array, and both the textures and the command memory are offsets
// into it.
alignas(4096) uint8_t memory[1 << 20];
NVNdevice device;
NVNmemoryPool pool;
NVNqueue queue;
NVNcommandBuffer commands;
NVNtexture textures[2];
NVNwindow window;
NVNsync sync;
int callbacks;

// Grants just the least size that is asked for, so a longer recording may have to ask again. The
// count of these calls is part of the program's output.
void add_memory(NVNcommandBuffer* buffer, int, size_t least_size, void*) {
    ++callbacks;
    nvnCommandBufferAddCommandMemory(buffer, &pool, 0, least_size);
}

void make_device() {
    NVNdeviceBuilder device_builder;
    nvnDeviceBuilderSetDefaults(&device_builder);
    nvnDeviceInitialize(&device, &device_builder);

    NVNmemoryPoolBuilder pool_builder;
    nvnMemoryPoolBuilderSetDefaults(&pool_builder);
    nvnMemoryPoolBuilderSetStorage(&pool_builder, memory, sizeof memory);
    nvnMemoryPoolInitialize(&pool, &pool_builder);

    NVNqueueBuilder queue_builder;
    nvnQueueBuilderSetDefaults(&queue_builder);
    nvnQueueInitialize(&queue, &queue_builder);
    nvnSyncInitialize(&sync, &device);

    nvnCommandBufferInitialize(&commands, &device);
    nvnCommandBufferSetMemoryCallback(&commands, add_memory);
    // Eight bytes are a token start, given after the callback is set: whatever else a recording
    // needs has to come through add_memory.
    nvnCommandBufferAddCommandMemory(&commands, &pool, 0, 8);
}

void make_window() {
    NVNtextureBuilder builder;
    nvnTextureBuilderSetDefaults(&builder);
    nvnTextureBuilderSetFormat(&builder, nvn::Format::rgba8);
    nvnTextureBuilderSetSize2D(&builder, 100, 60);
    // Asked only after format and size are set, since it depends on both. The bare pixels take 100
    // * 60 * 4 = 24000 bytes, and the storage layout can add to that.
    const size_t size = nvnTextureBuilderGetStorageSize(&builder);
    for (int i = 0; i < 2; ++i) {
        // The builder is reused with only the offset changed: texture 0 starts at 0 and texture 1
        // at `size`, directly behind it.
        nvnTextureBuilderSetStorage(&builder, &pool, i * size);
        nvnTextureInitialize(&textures[i], &builder);
    }
    printf("game: storage %zu, %zu\n", size, nvnTextureGetStorageSize(&textures[1]));

    // The order counts: show_frame looks up `textures` with the index that the window hands out.
    NVNtexture* const both[] = {&textures[0], &textures[1]};
    NVNwindowBuilder window_builder;
    nvnWindowBuilderSetDefaults(&window_builder);
    nvnWindowBuilderSetTextures(&window_builder, 2, both);
    nvnWindowInitialize(&window, &window_builder);
}

void show_frame() {
    int index;
    nvnWindowAcquireTexture(&window, &sync, &index);
    // The index is known before the texture is free to draw on, so the sync has to be waited for
    // first.
    nvnSyncWait(&sync, nvn::no_timeout);

    const NVNtexture* target = &textures[index];
    const float color[] = {1, 0, 1, 1};
    nvnCommandBufferBeginRecording(&commands);
    nvnCommandBufferSetRenderTargets(&commands, 1, &target, nullptr, nullptr, nullptr);
    nvnCommandBufferClearColor(&commands, 0, color, nvn::all_channels);
    const nvn::CommandHandle list = nvnCommandBufferEndRecording(&commands);
    // Submitted before the present on the same queue, so that the clear comes ahead of showing the
    // texture.
    nvnQueueSubmitCommands(&queue, 1, &list);
    nvnQueuePresentTexture(&queue, &window, index);
}

}  // namespace

extern "C" void nnMain() {
    nvn::load_procedures();
    make_device();
    make_window();
    for (int frame = 0; frame < 3; ++frame)
        show_frame();
    printf("game: %d memory callbacks\n", callbacks);
}
