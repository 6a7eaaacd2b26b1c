/*
 * Turns a canvas into a picture in the window, with two frames that take turns. The constructor
 * loads programs and textures and writes the data that stays fixed; present then waits until a
 * frame's memory is free, has record fill it and hands the commands to the GPU. A frame draws the
 * movers' depth, then the backdrop and sprites into the scene target, then the tone map into the
 * window's texture, and the text over that. Both frames share the command buffer, the depth target
 * and the movers' places.
 */
#include "sample/game/program/screen.h"

#include <nn/oe.h>

#include <algorithm>
#include <cstring>

#include "sample/game/rules/motes.h"

namespace afterglow {
namespace {

// Room for 8192 quads of two triangles. Uniform slots are 256 bytes apart although a Transform
// takes 32, because the GPU binds uniform buffers only at aligned addresses.
constexpr size_t most_vertices = 6 * 8192, command_memory_size = 64 << 10;
constexpr size_t most_elements = 64, transform_stride = 256;
constexpr size_t most_movers = 16, mover_stride = 256;

// The uniform bindings the programs read: the frame picture's tint and matrix (c[7]), the layer's
// projection (c[15]) and the element's transform (c[16]).
constexpr int frame_binding = 4, projection_binding = 12, transform_binding = 13;
// The scene's camera (c[3]) and a mover's place (c[14]), as a 3D game binds them.
constexpr int camera_binding = 0, mover_binding = 11;

// Rows of four: pixels of the canvas to the screen, the canvas in the middle of a picture `width`
// wide.
struct Projection {
    float rows[4][4];

    // The canvas keeps its scale and is centred when the picture is wider: for a canvas of 1280 in
    // a picture of 1600, x = 0 lands at -0.8 and x = 1280 at 0.8. The second row turns y over, so
    // that 0, the top, becomes +1.
    explicit Projection(float width)
        : rows{{2 / width, 0, 0, -screen_width / width},
               {0, -2.f / screen_height, 0, 1},
               {0, 0, 1, 0},
               {0, 0, 0, 1}} {}
};

// The scene's camera: a perspective from in front of the canvas's middle, which shows the canvas's
// plane (depth 0) as the layers' projection does. Rows of four: the view, the projection, their
// product and the camera's place, whose last column is its position.
struct Camera {
    // The camera's plane matches the layers' only while distance is half of screen_height: at
    // depth 0 the divisor is 360, and a height of 720 makes the x scale 720 / width / 360, which
    // is the 2 / width of Projection.
    static constexpr float distance = 360, near = 10, far = 2000;

    float view[4][4] = {{1, 0, 0, -screen_width / 2.f},
                        {0, -1, 0, screen_height / 2.f},
                        {0, 0, 1, -distance},
                        {0, 0, 0, 1}};
    float projection[4][4];
    float view_projection[4][4];
    float place[4][4] = {{1, 0, 0, screen_width / 2.f},
                         {0, 1, 0, screen_height / 2.f},
                         {0, 0, 1, distance},
                         {0, 0, 0, 1}};

    explicit Camera(float width)
        : projection{{screen_height / width, 0, 0, 0},
                     {0, screen_height / (2 * distance), 0, 0},
                     {0, 0, (far + near) / (near - far), 2 * far * near / (near - far)},
                     {0, 0, -1, 0}} {
        // view and projection are already filled in here, as members are initialised before the
        // body runs. The product applies the view first.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                float sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += projection[row][k] * view[k][column];
                view_projection[row][column] = sum;
            }
    }
};
static_assert(sizeof(Camera) == 256);

// Two rows of four: an element's own pixels to the canvas's.
struct Transform {
    float rows[2][4];

    explicit Transform(Point origin) : rows{{1, 0, 0, origin.x}, {0, 1, 0, origin.y}} {}
};

// A picture of the whole canvas: its tint, and from float 16 its 4 x 4 matrix, from corners of
// -2 .. 0 across and -0.5 .. 0.5 down to the middle of a picture `width` wide.
struct FramePicture {
    float tint[4] = {1, 1, 1, 1};
    float unused[12] = {};
    float rows[4][4];

    // x = -2 becomes -screen_width / width and x = 0 the positive of it, so the picture covers the
    // same part of the screen as the canvas does under Projection.
    explicit FramePicture(float width)
        : rows{{screen_width / width, 0, 0, screen_width / width},
               {0, 2, 0, 0},
               {0, 0, 1, 0},
               {0, 0, 0, 1}} {}
};

struct FrameVertex {
    float position[4];
    float texel[4];
};

// The whole screen in its own coordinates (up is +1), and the whole scene (its first row at the
// top).
constexpr FrameVertex fill_vertices[] = {
    {{-1, -1, 0, 1}, {0, 1, 0, 0}}, {{1, -1, 0, 1}, {1, 1, 0, 0}}, {{-1, 1, 0, 1}, {0, 0, 0, 0}},
    {{-1, 1, 0, 1}, {0, 0, 0, 0}},  {{1, -1, 0, 1}, {1, 1, 0, 0}}, {{1, 1, 0, 1}, {1, 0, 0, 0}},
};

constexpr FrameVertex frame_vertices[] = {
    {{-2, 0.5f, 0, 1}, {0, 0, 0, 0}},  {{0, 0.5f, 0, 1}, {1, 0, 0, 0}},
    {{-2, -0.5f, 0, 1}, {0, 1, 0, 0}}, {{-2, -0.5f, 0, 1}, {0, 1, 0, 0}},
    {{0, 0.5f, 0, 1}, {1, 0, 0, 0}},   {{0, -0.5f, 0, 1}, {1, 1, 0, 0}},
};

// Only a display as high as the canvas may widen the picture: for a canvas of 1280 x 720, a
// display of 1600 x 720 gives 1600, but 1920 x 1080 gives 1280.
int screen_width_asked() {
    int width = screen_width, height = screen_height;
    nn::oe::GetDefaultDisplayResolution(&width, &height);
    return height == screen_height && width > screen_width ? width : screen_width;
}

}  // namespace

// The pool is cut up in this list, so gpu_, width_ and the scene's size have to be declared ahead
// of the members that use them. At the canvas's own width the scene is drawn at nine tenths each
// way, which would be 1152 x 648 for 1280 x 720, and the tone map stretches it; a wider picture
// has it at full size.
Screen::Screen()
    : width_(screen_width_asked()),
      projection_(gpu_.allocate(sizeof(Projection))),
      frame_picture_(
          gpu_.allocate(sizeof(FramePicture) + sizeof frame_vertices + sizeof fill_vertices)),
      camera_(gpu_.allocate(sizeof(Camera))),
      movers_(gpu_.allocate(most_movers * mover_stride)),
      mover_square_(gpu_.allocate(6 * sizeof(FrameVertex))),
      scene_width_(width_ == screen_width ? width_ * 9 / 10 : width_),
      scene_height_(width_ == screen_width ? screen_height * 9 / 10 : screen_height),
      scene_(gpu_.make_sampled_target(scene_width_, scene_height_, nvn::Format::rgba16f)) {
    // The same size as the scene, as the two are bound together.
    gpu_.make_depth_target(depth_, scene_width_, scene_height_);
    NVNqueueBuilder builder;
    nvnQueueBuilderSetDefaults(&builder);
    nvnQueueBuilderSetDevice(&builder, &gpu_.device);
    nvnQueueInitialize(&queue_, &builder);
    nvnCommandBufferInitialize(&commands_, &gpu_.device);
    make_window();

    gpu_.load_shaders(shader_container_path);
    gpu_.load_program(picture_program_, ProgramIndex::picture);
    gpu_.load_program(text_program_, ProgramIndex::text);
    gpu_.load_program(frame_program_, ProgramIndex::frame);
    gpu_.load_program(tone_program_, ProgramIndex::tone);
    gpu_.load_program(depth_program_, ProgramIndex::depth);
    nvnDepthStencilStateSetDefaults(&depth_off_);
    nvnDepthStencilStateSetDefaults(&depth_written_);
    nvnDepthStencilStateSetDepthTestEnable(&depth_written_, true);
    nvnDepthStencilStateSetDepthWriteEnable(&depth_written_, true);
    nvnDepthStencilStateSetDepthFunc(&depth_written_, nvn::Compare::less);
    new (camera_.bytes) Camera(float(width_));
    constexpr float r = mote_radius;
    // Two triangles around the origin; the place bound for each mover shifts them.
    const FrameVertex square[] = {{{-r, -r, 0, 1}, {}}, {{r, -r, 0, 1}, {}}, {{-r, r, 0, 1}, {}},
                                  {{-r, r, 0, 1}, {}},  {{r, -r, 0, 1}, {}}, {{r, r, 0, 1}, {}}};
    std::memcpy(mover_square_.bytes, square, sizeof square);
    materials_[backdrop_layer] = {gpu_.load_texture("rom:/textures/backdrop.tex"),
                                  &picture_program_};
    materials_[sprite_layer] = {gpu_.load_texture("rom:/textures/sprites.tex"), &picture_program_};
    materials_[text_layer] = {gpu_.load_texture("rom:/textures/font.tex"), &text_program_};
    new (projection_.bytes) Projection(float(width_));
    // This block holds 128 bytes of FramePicture, then six vertices of 32 bytes for the framed
    // picture, then six for the whole screen from byte 320. The draws below find the vertices by
    // the same sums, so a change here has to be made there too.
    new (frame_picture_.bytes) FramePicture(float(width_));
    std::memcpy(frame_picture_.bytes + sizeof(FramePicture), frame_vertices, sizeof frame_vertices);
    std::memcpy(frame_picture_.bytes + sizeof(FramePicture) + sizeof frame_vertices, fill_vertices,
                sizeof fill_vertices);
}

// The GPU may still be reading what the members hold, so it has to finish before they go.
Screen::~Screen() { nvnQueueFinish(&queue_); }

// Each frame has its own target, fence, vertices, commands and transforms, so the CPU can write
// one while the GPU reads the other. The order of the targets matters: the window names a texture
// by its index, which present uses for frames_.
void Screen::make_window() {
    for (Frame& frame : frames_) {
        gpu_.make_render_target(frame.target, width_, screen_height);
        nvnSyncInitialize(&frame.drawn, &gpu_.device);
        frame.vertices = gpu_.allocate(most_vertices * sizeof(Vertex));
        frame.commands = gpu_.allocate(command_memory_size);
        frame.transforms = gpu_.allocate(most_elements * transform_stride);
    }
    NVNtexture* const targets[] = {&frames_[0].target, &frames_[1].target};
    NVNwindowBuilder builder;
    nvnWindowBuilderSetDefaults(&builder);
    nvnWindowBuilderSetDevice(&builder, &gpu_.device);
    nvnWindowBuilderSetTextures(&builder, std::size(targets), targets);
    // At most one picture for each refresh of the display, which also paces the game's loop.
    nvnWindowBuilderSetPresentInterval(&builder, 1);
    nvnWindowInitialize(&window_, &builder);
    nvnSyncInitialize(&target_free_, &gpu_.device);
}

void Screen::present(const Canvas& canvas) {
    int index;
    nvnWindowAcquireTexture(&window_, &target_free_, &index);
    // Acquiring only names the next texture; it may be drawn to once the display has let go of it,
    // which this sync tells.
    nvnSyncWait(&target_free_, nvn::no_timeout);
    Frame& frame = frames_[index];
    // list is 0 until the frame is first recorded, and then there is nothing to wait for. After
    // that, the GPU has to be done with the commands before their handle and memory are used
    // again.
    if (frame.list != 0) {
        nvnSyncWait(&frame.drawn, nvn::no_timeout);
        nvnDeviceFinalizeCommandHandle(&gpu_.device, frame.list);
    }
    // The movers' places stay where they are from frame to frame, as the renderer finds last
    // frame's by their address: the frame before must be drawn before they are written again.
    if (Frame& before = frames_[1 - index]; before.list != 0)
        nvnSyncWait(&before.drawn, nvn::no_timeout);

    frame.list = record(frame, canvas);
    nvnQueueSubmitCommands(&queue_, 1, &frame.list);
    // Queued behind the commands, so drawn is signalled once they are done; the waits on it above
    // depend on this.
    nvnQueueFenceSync(&queue_, &frame.drawn, 0, 0);
    nvnQueuePresentTexture(&queue_, &window_, index);
}

nvn::CommandHandle Screen::record(Frame& frame, const Canvas& canvas) {
    // The same memory is handed over for each recording of this frame, which works because present
    // has waited for its last commands.
    nvnCommandBufferAddCommandMemory(&commands_, &gpu_.pool, frame.commands.offset,
                                     command_memory_size);
    nvnCommandBufferAddControlMemory(&commands_, frame.control_memory, sizeof frame.control_memory);
    nvnCommandBufferBeginRecording(&commands_);

    const NVNtexture* scene = scene_.texture;
    nvnCommandBufferSetRenderTargets(&commands_, 1, &scene, nullptr, &depth_, nullptr);
    nvnCommandBufferSetViewport(&commands_, 0, 0, scene_width_, scene_height_);
    nvnCommandBufferSetScissor(&commands_, 0, 0, scene_width_, scene_height_);
    // Under the backdrop, and beside it where nothing else is drawn.
    const Color night = palette::night;
    const float clear[] = {night.red, night.green, night.blue, 1};
    nvnCommandBufferClearColor(&commands_, 0, clear, nvn::all_channels);
    // 1 is the far end, so the first mover at a pixel passes the less test.
    nvnCommandBufferClearDepthStencil(&commands_, 1, true, 0, 0);
    gpu_.bind_pools(commands_);
    bind_blending();
    nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, projection_binding,
                                      projection_.address, sizeof(Projection));
    nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, camera_binding,
                                      camera_.address, sizeof(Camera));
    draw_movers(canvas.movers());
    // draw_movers leaves the depth target bound alone, so the scene has to be bound again.
    nvnCommandBufferSetRenderTargets(&commands_, 1, &scene, nullptr, &depth_, nullptr);

    // Each layer's vertices follow the last's; each element's transform has a slot of its own.
    size_t first = 0, slot = 0;
    for (const Layer layer : {backdrop_layer, sprite_layer, text_layer}) {
        // The text waits until the scene is in the window's texture, so it is drawn at full
        // resolution and is not tone mapped.
        if (layer == text_layer)
            draw_tone_map(&frame.target);
        const std::span<const Vertex> vertices = canvas.vertices(layer);
        // What exceeds the buffer is left out: with 49002 vertices used, a layer of 300 keeps 150.
        const size_t count = std::min(vertices.size(), most_vertices - first);
        std::memcpy(frame.vertices.bytes + first * sizeof(Vertex), vertices.data(),
                    count * sizeof(Vertex));
        nvnCommandBufferBindProgram(&commands_, materials_[layer].program,
                                    nvn::all_graphics_stages);
        nvnCommandBufferBindTexture(&commands_, nvn::Stage::fragment, 0, materials_[layer].texture);
        // The layer's own vertices are copied all the same but not drawn; the texture bound above
        // serves the framed picture.
        if (layer == backdrop_layer && canvas.backdrop_framed()) {
            draw_framed_backdrop();
        } else if (layer != text_layer) {
            draw_element(frame, first, count, slot++, {});
        } else {
            for (const Element& element : canvas.elements()) {
                // Skips empty elements, those that begin in the part cut off above, and those for
                // which no transform slot is left. The backdrop and sprites take slots too, so at
                // most 62 elements have room, or 63 with a framed backdrop.
                if (element.count == 0 || slot == most_elements || element.first >= count)
                    continue;
                draw_element(frame, first + element.first,
                             std::min(element.count, count - element.first), slot++,
                             element.origin);
            }
        }
        first += count;
    }
    // Just the parts written, and before the commands are submitted, so that the GPU reads this
    // frame's data.
    nvnMemoryPoolFlushMappedRange(&gpu_.pool, frame.vertices.offset, first * sizeof(Vertex));
    nvnMemoryPoolFlushMappedRange(&gpu_.pool, frame.transforms.offset, slot * transform_stride);
    return nvnCommandBufferEndRecording(&commands_);
}

// The buffer is bound at the element's first vertex, so the draw starts from 0. Each call needs a
// slot unused in this frame: the GPU reads the transforms after recording is over, and would find
// a later element's origin in a shared one.
void Screen::draw_element(Frame& frame, size_t first, size_t count, size_t slot, Point origin) {
    new (frame.transforms.bytes + slot * transform_stride) Transform(origin);
    nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, transform_binding,
                                      frame.transforms.address + slot * transform_stride,
                                      sizeof(Transform));
    bind_vertex_format(false);
    nvnCommandBufferBindVertexBuffer(&commands_, 0, frame.vertices.address + first * sizeof(Vertex),
                                     count * sizeof(Vertex));
    nvnCommandBufferDrawArrays(&commands_, nvn::Primitive::triangles, 0, count);
}

// Writes depth alone, with no colour target, one square for each mover. Movers past the sixteenth
// are left out, and mover 3 has its place at byte 768 whichever frame is recorded.
void Screen::draw_movers(std::span<const Point> movers) {
    nvnCommandBufferSetRenderTargets(&commands_, 0, nullptr, nullptr, &depth_, nullptr);
    nvnCommandBufferBindDepthStencilState(&commands_, &depth_written_);
    nvnCommandBufferBindProgram(&commands_, &depth_program_, nvn::all_graphics_stages);
    bind_vertex_format(true);
    nvnCommandBufferBindVertexBuffer(&commands_, 0, mover_square_.address, 6 * sizeof(FrameVertex));
    const size_t count = std::min(movers.size(), most_movers);
    for (size_t slot = 0; slot < count; ++slot) {
        const float place[4] = {movers[slot].x, movers[slot].y, 0, 0};
        std::memcpy(movers_.bytes + slot * mover_stride, place, sizeof place);
        nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, mover_binding,
                                          movers_.address + slot * mover_stride, sizeof place);
        nvnCommandBufferDrawArrays(&commands_, nvn::Primitive::triangles, 0, 6);
    }
    nvnMemoryPoolFlushMappedRange(&gpu_.pool, movers_.offset, count * mover_stride);
    // Back to no depth test, or the layers would be tested against the movers.
    nvnCommandBufferBindDepthStencilState(&commands_, &depth_off_);
}

// With the frame's own program, which places it by the matrix beside its tint.
void Screen::draw_framed_backdrop() {
    nvnCommandBufferBindProgram(&commands_, &frame_program_, nvn::all_graphics_stages);
    nvnCommandBufferBindUniformBuffer(&commands_, nvn::Stage::vertex, frame_binding,
                                      frame_picture_.address, sizeof(FramePicture));
    bind_vertex_format(true);
    nvnCommandBufferBindVertexBuffer(&commands_, 0, frame_picture_.address + sizeof(FramePicture),
                                     sizeof frame_vertices);
    nvnCommandBufferDrawArrays(&commands_, nvn::Primitive::triangles, 0, std::size(frame_vertices));
}

// The scene, as the window's texture shows it; the text goes over it.
void Screen::draw_tone_map(const NVNtexture* target) {
    // The scene has to stop being the target before it is sampled. The viewport and scissor grow
    // to the window's size and stay so for the text.
    nvnCommandBufferSetRenderTargets(&commands_, 1, &target, nullptr, nullptr, nullptr);
    nvnCommandBufferSetViewport(&commands_, 0, 0, width_, screen_height);
    nvnCommandBufferSetScissor(&commands_, 0, 0, width_, screen_height);
    nvnCommandBufferBindProgram(&commands_, &tone_program_, nvn::all_graphics_stages);
    nvnCommandBufferBindTexture(&commands_, nvn::Stage::fragment, 0, scene_.handle);
    bind_vertex_format(true);
    nvnCommandBufferBindVertexBuffer(
        &commands_, 0, frame_picture_.address + sizeof(FramePicture) + sizeof frame_vertices,
        sizeof fill_vertices);
    nvnCommandBufferDrawArrays(&commands_, nvn::Primitive::triangles, 0, std::size(fill_vertices));
}

// Attributes 0, 5 and 8 of a layer's vertex, or 0 and 5 of the frame picture's: the places where
// the console's renderer expects them.
void Screen::bind_vertex_format(bool framed) {
    // An attribute's place in the array is its number, so the count has to reach one past the
    // highest used, 8 or 5; the unused ones between keep their defaults.
    constexpr size_t layer_attributes = 9, frame_attributes = 6;
    NVNvertexAttribState attributes[layer_attributes];
    for (NVNvertexAttribState& attribute : attributes)
        nvnVertexAttribStateSetDefaults(&attribute);
    nvnVertexAttribStateSetFormat(&attributes[0], nvn::Format::rgba32f, 0);
    nvnVertexAttribStateSetFormat(&attributes[5], nvn::Format::rgba32f, 16);
    if (!framed)
        nvnVertexAttribStateSetFormat(&attributes[8], nvn::Format::rgba32f, 32);
    nvnCommandBufferBindVertexAttribState(&commands_, framed ? frame_attributes : layer_attributes,
                                          attributes);

    NVNvertexStreamState stream;
    nvnVertexStreamStateSetDefaults(&stream);
    nvnVertexStreamStateSetStride(&stream, framed ? sizeof(FrameVertex) : sizeof(Vertex));
    nvnCommandBufferBindVertexStreamState(&commands_, 1, &stream);
}

// The one rule that serves both paint and light: see Color.
void Screen::bind_blending() {
    using enum nvn::BlendFactor;
    NVNblendState blend;
    nvnBlendStateSetDefaults(&blend);
    // The result is source + target * (1 - alpha). Over 0.5, a source of 0.3 gives 0.3 with alpha
    // 1, as paint does, and 0.8 with alpha 0, as light does.
    nvnBlendStateSetBlendFunc(&blend, one, one_minus_source_alpha, one, one_minus_source_alpha);
    nvnCommandBufferBindBlendState(&commands_, &blend);

    NVNcolorState color;
    nvnColorStateSetDefaults(&color);
    nvnColorStateSetBlendEnable(&color, 0, true);
    nvnCommandBufferBindColorState(&commands_, &color);
}

}  // namespace afterglow
