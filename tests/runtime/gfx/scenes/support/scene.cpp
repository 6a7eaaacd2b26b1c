/*
 * Runs a small NVN program against one renderer and checks both the picture and what the renderer
 * printed. The constructor starts capturing standard output, makes the renderer, and binds the
 * pools and a square target, so that a test can begin with use and draw. Binding and drawing only
 * issue commands; read submits them and waits before it looks at texels. The destructor shuts the
 * renderer down and matches the captured text against the renderer's complaints, so a scene can
 * fail after its last line.
 */
#include "tests/runtime/gfx/scenes/support/scene.h"

#include <gmock/gmock.h>

#include "base/env.h"
#include "gfx/texture/swizzle.h"
#include "sample/shader_asm/assembler.h"

namespace ks::test {
namespace {

constexpr std::uint32_t all_stages = 0x3F;
constexpr std::uint32_t nearest = 0, nearest_of_nearest_level = 2;

}  // namespace

Vector as_floats(Pixel pixel) {
    return {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
}

// Each channel wraps at 256, so neighbouring pixels differ but values repeat: pixel (20, 13) is
// 140, 65 and 260 - 256 = 4.
Pixel gradient(int x, int y) {
    return {std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t(x * y), 255};
}

// Row by row from y = 0, without padding: at width 4, index 6 is pixel (2, 1).
Bytes texels_of(int width, int height, const Painter& painter) {
    Bytes texels;
    for (int i = 0; i < width * height; ++i)
        append_record(texels, painter(i % width, i / width));
    return texels;
}

// A KS_SHADER_CACHE given from outside is kept; otherwise the scene's own folder stands in for it.
Scene::Scene(const TestedRenderer& renderer)
    : renderer_(renderer),
      cache_("KS_SHADER_CACHE", env::text("KS_SHADER_CACHE").value_or(folder_.path())),
      window_(must(display::Window::open({.size = {64, 64}}, input_))) {
    // Capturing starts before the renderer is made, so complaints from its start-up count as well.
    testing::internal::CaptureStdout();
    nvn_.emplace(renderer.make(*window_));

    // Both pools lie in one block of 65536 bytes: textures from byte 0, the sampler from byte
    // 32768. A larger texture pool would need the sampler pool moved up.
    const NvnObject memory = nvn_->memory_pool(nvn_->memory(1 << 16));
    texture_pool_ = nvn_->initialized("TexturePool", memory, 0, 1024);
    const NvnObject sampler_pool = nvn_->initialized("SamplerPool", memory, 1 << 15, 1);
    // Sampler 0 is the only one, and handle_of pairs each texture with it. Nearest filtering lets
    // a picture be compared with exact texels.
    nvn_->call(
        "nvnSamplerPoolRegisterSamplerBuilder", sampler_pool, 0,
        object_with("SamplerBuilder", {{"MinMagFilter", {nearest_of_nearest_level, nearest}}}));
    nvn_->command("SetTexturePool", texture_pool_);
    nvn_->command("SetSamplerPool", sampler_pool);

    target_ = nvn_->texture({.format = rgba8, .width = side, .height = side});
    render_to(target_);
    nvn_->command("SetViewport", 0, 0, side, side);
    nvn_->command("SetScissor", 0, 0, side, side);
}

Scene::~Scene() {
    // As the host ends: a renderer that shuts down gives back what it made, and says what it saw.
    nvn_->device().shut_down();
    // Destroyed before the captured text is taken, so that messages from the teardown are in it.
    nvn_.reset();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, testing::Not(testing::ContainsRegex(renderer_.complaints)));
    // True for a failure anywhere in the test so far, including the expectation just above; a
    // passing scene prints nothing.
    if (testing::Test::HasFailure())
        fmt::print("{}", printed);
}

// Waits for the queue first, so that lines printed while the work is carried out are included.
// Taking the text ends the capture, so a new one is started for the destructor to collect. What is
// returned here is no longer part of what the destructor checks.
std::string Scene::output() {
    nvn_->call("nvnQueueFinish", nvn_->queue());
    std::string printed = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return printed;
}

NvnObject Scene::use(std::initializer_list<std::string_view> stages) {
    std::vector<ShaderSections> given;
    for (const std::string_view source : stages) {
        const shader_asm::Sections sections = must(shader_asm::assemble_sections(source));
        given.push_back({nvn_->copy_of(sections.data), nvn_->copy_of(sections.control)});
    }
    const NvnObject program = nvn_->initialized("Program");
    nvn_->call("nvnProgramSetShaders", program, given.size(), given.data());
    nvn_->command("BindProgram", program, all_stages);
    return program;
}

// There is one colour target, so the addresses of the two parameters serve as arrays of length
// one.
void Scene::render_to(NvnObject color, NvnObject depth, NvnObject color_view) {
    nvn_->command("SetRenderTargets", 1, &color, &color_view, depth, nullptr);
}

// The function name is put together from the parts: SamplerBuilder with MinMagFilter calls
// nvnSamplerBuilderSetMinMagFilter. Five arguments are passed whatever the setter takes, and a
// misspelt name is not caught by the compiler.
NvnObject Scene::object_with(const std::string& kind, std::initializer_list<Setter> setters) {
    const NvnObject object = nvn_->defaults(kind);
    for (const auto& [name, arguments] : setters) {
        const auto [a, b, c, d, e] = arguments;
        nvn_->call("nvn" + kind + "Set" + name, object, a, b, c, d, e);
    }
    return object;
}

void Scene::bind_state(const std::string& kind, std::initializer_list<Setter> setters) {
    nvn_->command("Bind" + kind + "State", object_with(kind + "State", setters));
}

// Each attribute gets a stream and a vertex buffer of its own, all with its position in the list
// as their index. Interleaved data is therefore bound once per attribute, told apart by the
// offset.
void Scene::bind_attributes(std::initializer_list<Attribute> attributes) {
    std::vector<gfx::VertexAttribState> formats;
    std::vector<gfx::VertexStreamState> streams;
    for (const Attribute& attribute : attributes) {
        const std::uint32_t index = streams.size();
        formats.push_back(
            {.format = attribute.format, .stream = index, .offset = attribute.offset});
        streams.push_back({attribute.stride, attribute.divisor});
        nvn_->command("BindVertexBuffer", index, attribute.data, attribute.size);
    }
    nvn_->command("BindVertexAttribState", formats.size(), formats.data());
    nvn_->command("BindVertexStreamState", streams.size(), streams.data());
}

void Scene::bind_vertices(const Vertex* vertices, std::size_t count) {
    const std::size_t size = count * sizeof(Vertex);
    bind_attributes({{rgba32f, vertices, size, sizeof(Vertex)},
                     {rgba32f, vertices, size, sizeof(Vertex), offsetof(Vertex, value)}});
}

// The order is (0,0), (1,0), (0,1), (1,1) in s and t, as a triangle strip needs it. Pixels become
// clip coordinates: 0 maps to -1, half of side to 0 and side to 1, so an area covers the same
// share of a target of any size. Without a colour, the vertex carries s and t as its value, for
// sampling a texture.
std::vector<Vertex> Scene::corners(Area area, std::optional<Pixel> color, float depth) {
    std::vector<Vertex> vertices;
    for (const float t : {0, 1}) {
        for (const float s : {0, 1}) {
            vertices.push_back({{(area.x + s * area.width) * 2 / side - 1,
                                 (area.y + t * area.height) * 2 / side - 1, depth, 1},
                                color ? as_floats(*color) : Vector{s, t}});
        }
    }
    return vertices;
}

// Replaces the vertex buffers and attributes bound before, so a scene that mixes this with its own
// vertices has to bind those again.
void Scene::draw(Area area, std::optional<Pixel> color, float depth) {
    bind_vertices(store(corners(area, color, depth)), 4);
    nvn_->command("DrawArrays", triangle_strip, 0, 4);
}

// The texels come tightly packed, with all levels of layer 0 before those of layer 1. Each level
// is swizzled straight into the texture's storage at the place the layout gives it; no copy
// command is issued.
NvnObject Scene::texture_of(const gfx::TextureDescription& description, ByteView texels) {
    const NvnObject made = nvn_->texture(description);
    const texture::tex_layout layout = texture::tex_layout_init(description.shape());
    std::size_t offset = 0;
    for (std::uint32_t layer = 0; layer < layout.layers; ++layer) {
        for (std::uint32_t level = 0; level < layout.levels; ++level) {
            const ByteView piece = must(texels.slice(offset, layout.level[level].tight_size()));
            texture::tex_level_swizzle(layout.level[level], piece.data(),
                                       &nvn_->storage_of(made)[layout.offset_of(level, layer)]);
            offset += piece.size();
        }
    }
    return made;
}

NvnObject Scene::painted(int width, int height, const Painter& painter) {
    return texture_of({.format = rgba8, .width = width, .height = height},
                      texels_of(width, height, painter));
}

// The counter moves on before it is used and is shared with bind_image, so a texture and an image
// never take the same slot of the pool.
std::uint64_t Scene::handle_of(NvnObject texture, NvnObject view) {
    nvn_->call("nvnTexturePoolRegisterTexture", texture_pool_, ++registered_, texture, view);
    return nvn_->call<std::uint64_t>("nvnDeviceGetTextureHandle", nullptr, registered_, 0);
}

void Scene::bind_image(NvnObject texture, NvnObject view, Stage stage) {
    nvn_->call("nvnTexturePoolRegisterImage", texture_pool_, ++registered_, texture, view);
    nvn_->command("BindImage", stage, 0,
                  nvn_->call<std::uint64_t>("nvnDeviceGetImageHandle", nullptr, registered_));
}

// The window is made at the first call and kept. Its only texture is the scene's target, hence
// index 0. The commands are submitted before the present, so the drawing is queued ahead of it.
void Scene::present() {
    if (presented_ == 0)
        presented_ = nvn_->window({&target_, 1});
    nvn_->submit();
    nvn_->call("nvnQueuePresentTexture", nvn_->queue(), presented_, 0);
}

// The GPU must be done before the texels are read. The size is in bytes and has to cover the
// region, as the call is given only a pointer.
Bytes Scene::read(NvnObject texture, gfx::CopyRegion region, std::size_t size, NvnObject view) {
    nvn_->submit_and_finish();
    Bytes texels(size);
    nvn_->call("nvnTextureReadTexels", texture, view, &region, texels.data());
    return texels;
}

// The tolerance applies to each channel byte separately, alpha included. Only the first pixel that
// is off is reported.
void Scene::expect_picture(const Painter& painter, int tolerance) {
    const Bytes wanted = texels_of(side, side, painter);
    const Bytes got = read(target_, {0, 0, 0, side, side, 1}, wanted.size());
    const auto [wrong, right] = std::ranges::mismatch(
        got, wanted, [&](int one, int other) { return std::abs(one - other) <= tolerance; });
    if (wrong == got.end())
        return;
    // From byte to pixel: with four bytes each, byte 4 * (side + 3) + 2 is in pixel side + 3,
    // which is reported as (3, 1).
    const std::size_t index = (wrong - got.begin()) / sizeof(Pixel);
    const auto pixel = [&](const Bytes& picture) {
        return load<Pixel>(&picture[index * sizeof(Pixel)]);
    };
    ADD_FAILURE() << fmt::format("pixel ({}, {}) is {}, not {}", index % side, index / side,
                                 fmt::join(pixel(got), " "), fmt::join(pixel(wanted), " "));
}

}  // namespace ks::test
