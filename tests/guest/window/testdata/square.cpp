// Shows a blue square whose top left quarter is red, and green while a button is held. The romfs
// holds its shaders and a file that says how it is to end: after one frame, when asked to exit, at
// an unknown entry point, or never by itself.
#include <nn/fs.h>
#include <nn/hid.h>
#include <nn/oe.h>
#include <nvn/nvn.h>
#include <stdio.h>

namespace {

constexpr int side = 64;
// More than a picture needs: 64 * 64 pixels of 4 bytes are 16384 of these 65536 bytes.
constexpr size_t texture_size = 1 << 16;

alignas(4096) uint8_t memory[2 * texture_size];
// In the order of the paths in start_graphics: the vertex stage's data and control, then the
// fragment stage's.
alignas(256) uint8_t sections[4][4096];
NVNdevice device;
NVNmemoryPool pool;
NVNqueue queue;
NVNcommandBuffer commands;
NVNtexture textures[2];
NVNwindow window;
NVNsync sync;
NVNprogram program;

// The quarter of clip space left of and above the centre, ordered for a triangle strip: the first
// three corners make one triangle, the last three the other.
const float corners[][2] = {{-1, 1}, {0, 1}, {-1, 0}, {0, 0}};
const float red[] = {1, 0, 0, 1}, green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 1};

// Shaders, corners and colours are handed over by their plain address in the program; only the
// textures lie in the memory pool.
nvn::Address address_of(const void* data) { return reinterpret_cast<nvn::Address>(data); }

// Works only once nnMain has mounted "rom". ReadFile gets size twice: by value as the limit, and
// by address to take the number of bytes read.
void read(const char* path, void* buffer, size_t size) {
    nn::fs::FileHandle file;
    nn::fs::OpenFile(&file, path, nn::fs::OpenMode_Read);
    nn::fs::ReadFile(&size, file, 0, buffer, size);
    nn::fs::CloseFile(file);
}

void start_graphics() {
    nvn::load_procedures();
    NVNdeviceBuilder device_builder;
    nvnDeviceBuilderSetDefaults(&device_builder);
    nvnDeviceInitialize(&device, &device_builder);
    nvnDeviceSetWindowOriginMode(&device, nvn::Origin::upper_left);
    NVNqueueBuilder queue_builder;
    nvnQueueBuilderSetDefaults(&queue_builder);
    nvnQueueInitialize(&queue, &queue_builder);
    nvnCommandBufferInitialize(&commands, &device);
    nvnSyncInitialize(&sync, &device);

    const char* paths[] = {"rom:/0.data", "rom:/0.control", "rom:/1.data", "rom:/1.control"};
    for (int i = 0; i < 4; ++i)
        read(paths[i], sections[i], sizeof sections[i]);
    // The data section is passed as a graphics address, the control section as an ordinary
    // pointer.
    const nvn::ShaderData stages[] = {{address_of(sections[0]), sections[1]},
                                      {address_of(sections[2]), sections[3]}};
    nvnProgramInitialize(&program, &device);
    nvnProgramSetShaders(&program, 2, stages);
}

void open_window() {
    NVNmemoryPoolBuilder pool_builder;
    nvnMemoryPoolBuilderSetDefaults(&pool_builder);
    nvnMemoryPoolBuilderSetStorage(&pool_builder, memory, sizeof memory);
    nvnMemoryPoolInitialize(&pool, &pool_builder);
    NVNtexture* both[2];
    for (int i = 0; i < 2; ++i) {
        NVNtextureBuilder builder;
        nvnTextureBuilderSetDefaults(&builder);
        nvnTextureBuilderSetFormat(&builder, nvn::Format::rgba8);
        nvnTextureBuilderSetSize2D(&builder, side, side);
        // The textures split the pool between them: the first starts at 0, the second at 65536.
        nvnTextureBuilderSetStorage(&builder, &pool, i * texture_size);
        nvnTextureInitialize(both[i] = &textures[i], &builder);
    }
    NVNwindowBuilder builder;
    nvnWindowBuilderSetDefaults(&builder);
    nvnWindowBuilderSetTextures(&builder, 2, both);
    nvnWindowInitialize(&window, &builder);
}

// Draws and presents one frame. The colour's memory must outlive the call, since the commands hold
// only its address; the callers pass constants that last as long as the program.
void show(const float* color) {
    int index;
    nvnWindowAcquireTexture(&window, &sync, &index);
    // The texture may still be on the screen when its index is handed out, so drawing waits until
    // the sync says it is free.
    nvnSyncWait(&sync, nvn::no_timeout);

    NVNvertexAttribState attribute;
    nvnVertexAttribStateSetDefaults(&attribute);
    nvnVertexAttribStateSetFormat(&attribute, nvn::Format::rg32f, 0);
    NVNvertexStreamState stream;
    nvnVertexStreamStateSetDefaults(&stream);
    // Two floats a corner, so 8 bytes from one to the next.
    nvnVertexStreamStateSetStride(&stream, sizeof corners[0]);
    const NVNtexture* target = &textures[index];

    nvnCommandBufferBeginRecording(&commands);
    nvnCommandBufferSetRenderTargets(&commands, 1, &target, nullptr, nullptr, nullptr);
    nvnCommandBufferSetViewport(&commands, 0, 0, side, side);
    nvnCommandBufferSetScissor(&commands, 0, 0, side, side);
    // Blue fills the whole texture first; the strip then covers only the top left quarter.
    nvnCommandBufferClearColor(&commands, 0, blue, nvn::all_channels);
    nvnCommandBufferBindProgram(&commands, &program, nvn::all_graphics_stages);
    nvnCommandBufferBindVertexAttribState(&commands, 1, &attribute);
    nvnCommandBufferBindVertexStreamState(&commands, 1, &stream);
    nvnCommandBufferBindVertexBuffer(&commands, 0, address_of(corners), sizeof corners);
    // Four floats, 16 bytes. The test's fragment stage reads the first three and sets alpha to 1
    // itself.
    nvnCommandBufferBindUniformBuffer(&commands, nvn::Stage::fragment, 0, address_of(color), 16);
    nvnCommandBufferDrawArrays(&commands, nvn::Primitive::triangle_strip, 0, 4);
    const nvn::CommandHandle list = nvnCommandBufferEndRecording(&commands);
    nvnQueueSubmitCommands(&queue, 1, &list);
    nvnQueuePresentTexture(&queue, &window, index);
}

// Takes messages until the queue is empty or an exit request turns up. Other messages are dropped.
bool asked_to_exit() {
    for (uint32_t message; nn::oe::TryPopNotificationMessage(&message);) {
        if (message == nn::oe::MessageExitRequest)
            return true;
    }
    return false;
}

void play() {
    // Announces that the program handles exit requests itself, so it must come before the loop
    // that waits for one.
    nn::oe::EnterExitRequestHandlingSection();
    nn::hid::InitializeNpad();
    while (!asked_to_exit()) {
        nn::hid::NpadFullKeyState pad;
        nn::hid::GetNpadState(&pad, nn::hid::NpadId::No1);
        show(pad.buttons != 0 ? green : red);
    }
    // Tests compare this line to tell that the program left by the request.
    printf("game: asked to exit\n");
}

}  // namespace

extern "C" void nnMain() {
    // Any letter not tested below, such as '1', ends the program after the single red frame.
    char ending = 0;
    nn::fs::MountRom("rom");
    read("rom:/ending", &ending, 1);
    start_graphics();
    open_window();
    show(red);
    if (ending == 'c')
        play();
    // The letter does not change in here, so only the host can end this loop.
    while (ending == 'f')
        show(red);
    // Looks up a name that nvn does not have and calls the result; the test expects the host to
    // stop and name it.
    if (ending == 'u')
        reinterpret_cast<void (*)()>(nvnBootstrapLoader("nvnDeviceMakeCoffee"))();
}
