#include "sample/game/program/screen.h"

#include <algorithm>
#include <cstring>

namespace afterglow {
namespace {

constexpr size_t most_vertices = 6 * 8192, command_memory_size = 64 << 10;

struct Projection {
    Point scale = {2.f / screen_width, -2.f / screen_height};
    Point offset = {-1, 1};
};

}  // namespace

Screen::Screen() : projection_(gpu_.allocate(sizeof(Projection))) {
    NVNqueueBuilder builder;
    nvnQueueBuilderSetDefaults(&builder);
    nvnQueueBuilderSetDevice(&builder, &gpu_.device);
    nvnQueueInitialize(&queue_, &builder);
    nvnCommandBufferInitialize(&commands_, &gpu_.device);
    make_window();

    gpu_.load_shaders(shader_container_path);
    gpu_.load_program(picture_program_, ProgramIndex::picture);
    gpu_.load_program(text_program_, ProgramIndex::text);
    materials_[backdrop_layer] = {gpu_.load_texture("rom:/textures/backdrop.tex"),
                                  &picture_program_};
    materials_[sprite_layer] = {gpu_.load_texture("rom:/textures/sprites.tex"), &picture_program_};
    materials_[text_layer] = {gpu_.load_texture("rom:/textures/font.tex"), &text_program_};
    new (projection_.bytes) Projection;
}

Screen::~Screen() { nvnQueueFinish(&queue_); }

void Screen::make_window() {
    for (Frame& frame : frames_) {
        gpu_.make_render_target(frame.target, screen_width, screen_height);
        nvnSyncInitialize(&frame.drawn, &gpu_.device);
        frame.vertices = gpu_.allocate(most_vertices * sizeof(Vertex));
        frame.commands = gpu_.allocate(command_memory_size);
    }
    NVNtexture* const targets[] = {&frames_[0].target, &frames_[1].target};
    NVNwindowBuilder builder;
    nvnWindowBuilderSetDefaults(&builder);
    nvnWindowBuilderSetDevice(&builder, &gpu_.device);
    nvnWindowBuilderSetTextures(&builder, std::size(targets), targets);
    nvnWindowBuilderSetPresentInterval(&builder, 1);
    nvnWindowInitialize(&window_, &builder);
    nvnSyncInitialize(&target_free_, &gpu_.device);
}

void Screen::present(const Canvas& canvas) {
    int index;
    nvnWindowAcquireTexture(&window_, &target_free_, &index);
    nvnSyncWait(&target_free_, nvn::no_timeout);
    Frame& frame = frames_[index];
    if (frame.list != 0) {
        nvnSyncWait(&frame.drawn, nvn::no_timeout);
        nvnDeviceFinalizeCommandHandle(&gpu_.device, frame.list);
    }

    frame.list = record(frame, canvas);
    nvnQueueSubmitCommands(&queue_, 1, &frame.list);
    nvnQueueFenceSync(&queue_, &frame.drawn, 0, 0);
    nvnQueuePresentTexture(&queue_, &window_, index);
}

nvn::CommandHandle Screen::record(Frame& frame, const Canvas& canvas) {
    nvnCommandBufferAddCommandMemory(&commands_, &gpu_.pool, frame.commands.offset,
                                     command_memory_size);
    nvnCommandBufferAddControlMemory(&commands_, frame.control_memory, sizeof frame.control_memory);
    nvnCommandBufferBeginRecording(&commands_);

    const NVNtexture* target = &frame.target;
    nvnCommandBufferSetRenderTargets(&commands_, 1, &target, nullptr, nullptr, nullptr);
    nvnCommandBufferSetViewport(&commands_, 0, 0, screen_width, screen_height);
    nvnCommandBufferSetScissor(&commands_, 0, 0, screen_width, screen_height);
    gpu_.bind_pools(commands_);
    bind_blending();
    bind_vertex_format();
    nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, 0, projection_.address,
                                      sizeof(Projection));

    size_t first = 0;
    for (const Layer layer : {backdrop_layer, sprite_layer, text_layer}) {
        const std::span<const Vertex> vertices = canvas.vertices(layer);
        const size_t count = std::min(vertices.size(), most_vertices - first);
        const size_t offset = first * sizeof(Vertex), size = count * sizeof(Vertex);
        std::memcpy(frame.vertices.bytes + offset, vertices.data(), size);
        first += count;

        nvnCommandBufferBindVertexBuffer(&commands_, 0, frame.vertices.address + offset, size);
        nvnCommandBufferBindProgram(&commands_, materials_[layer].program,
                                    nvn::all_graphics_stages);
        nvnCommandBufferBindTexture(&commands_, nvn::Stage::fragment, 0, materials_[layer].texture);
        nvnCommandBufferDrawArrays(&commands_, nvn::Primitive::triangles, 0, count);
    }
    nvnMemoryPoolFlushMappedRange(&gpu_.pool, frame.vertices.offset, first * sizeof(Vertex));
    return nvnCommandBufferEndRecording(&commands_);
}

void Screen::bind_vertex_format() {
    constexpr std::pair<nvn::Format, size_t> fields[] = {
        {nvn::Format::rg32f, offsetof(Vertex, position)},
        {nvn::Format::rgba32f, offsetof(Vertex, texel)},
        {nvn::Format::rgba32f, offsetof(Vertex, tint)},
    };
    NVNvertexAttribState attributes[std::size(fields)];
    for (NVNvertexAttribState* attribute = attributes; const auto& [format, offset] : fields) {
        nvnVertexAttribStateSetDefaults(attribute);
        nvnVertexAttribStateSetFormat(attribute++, format, offset);
    }
    nvnCommandBufferBindVertexAttribState(&commands_, std::size(attributes), attributes);

    NVNvertexStreamState stream;
    nvnVertexStreamStateSetDefaults(&stream);
    nvnVertexStreamStateSetStride(&stream, sizeof(Vertex));
    nvnCommandBufferBindVertexStreamState(&commands_, 1, &stream);
}

// The one rule that serves both paint and light: see Color.
void Screen::bind_blending() {
    using enum nvn::BlendFactor;
    NVNblendState blend;
    nvnBlendStateSetDefaults(&blend);
    nvnBlendStateSetBlendFunc(&blend, one, one_minus_source_alpha, one, one_minus_source_alpha);
    nvnCommandBufferBindBlendState(&commands_, &blend);

    NVNcolorState color;
    nvnColorStateSetDefaults(&color);
    nvnColorStateSetBlendEnable(&color, 0, true);
    nvnCommandBufferBindColorState(&commands_, &color);
}

}  // namespace afterglow
