// A small game for a renderer's tests, which talks to it through the NVN entry points only. It
// starts with a square RGBA8 target bound and cleared, and with empty texture and sampler pools.
//
//     scene.use({passing_vertices, colored_fragments});
//     scene.draw({{0, 0, 8, 8}, red});
//     scene.expect_picture([](int x, int y) { return x < 8 && y < 8 ? red : clear; });
#pragma once

#include "tests/runtime/gfx/scenes/support/renderers.h"
#include "tests/runtime/gfx/support/nvn_driver.h"
#include "tests/support/support.h"

namespace ks::test {

using Pixel = std::array<std::uint8_t, 4>;
using Vector = std::array<float, 4>;
using Painter = std::function<Pixel(int x, int y)>;

inline constexpr Pixel clear = {0, 0, 0, 0}, black = {0, 0, 0, 255}, white = {255, 255, 255, 255},
                       red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255};
Vector as_floats(Pixel pixel);

// NVN's numbers.
enum Format : std::uint32_t {
    rg32ui = 23,
    rgba8 = 37,
    rgba8ui = 39,
    rgba16i = 45,
    rgba32f = 46,
    rgba32ui = 47,
    depth24_stencil8 = 53,
    srgba8 = 56,
    bc1 = 66,
    bc3 = 68,
    bc7 = 77,
    astc_6x6 = 125,
};
enum Primitive : std::uint32_t { triangles = 4, triangle_strip = 5, patches = 14 };
enum Stage : std::uint32_t { vertex, fragment, geometry, control, evaluation, compute };
inline constexpr std::uint32_t all_channels = 0xF;

// Attribute 0 is the position. Attribute 1 is handed on, as a colour or as texture coordinates.
inline constexpr std::string_view passing_vertices =
    ".stage vertex; ALD.128 R0, attr0; AST.128 position, R0; ALD.128 R4, attr1; AST.128 attr0, R4; "
    "EXIT";
inline constexpr std::string_view colored_fragments =
    ".stage fragment; IPA R0, attr0.x; IPA R1, attr0.y; IPA R2, attr0.z; IPA R3, attr0.w; EXIT";
inline constexpr std::string_view textured_fragments =
    ".stage fragment; IPA R4, attr0.x; IPA R5, attr0.y; TEX R0, R4, t0; EXIT";

struct Area : gfx::PixelRectangle {
    bool holds(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

struct Vertex {
    Vector position, value;
};

class Scene {
public:
    static constexpr int side = 32;
    static constexpr Area everywhere = {{0, 0, side, side}};

    // Shader caches go to a folder of the scene's own unless the environment names one.
    explicit Scene(const TestedRenderer& renderer);
    // Fails the test if the renderer has complained in what `output` has not returned.
    ~Scene();

    NvnDriver* operator->() { return &*nvn_; }
    NvnObject target() const { return target_; }

    // What the host has printed since the last call.
    std::string output();

    template <class T>
    T* store(const std::vector<T>& values) {
        return reinterpret_cast<T*>(nvn_->copy_of(
            {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(T)}));
    }

    // Assembles the stages and binds the program for all stages.
    NvnObject use(std::initializer_list<std::string_view> stages);
    void render_to(NvnObject color, NvnObject depth = 0, NvnObject color_view = 0);

    // Makes a state such as "Blend" with these setters' arguments, and binds it.
    struct Setter {
        const char* name;
        std::array<std::uint32_t, 5> arguments;
    };
    NvnObject object_with(const std::string& kind, std::initializer_list<Setter> setters);
    void bind_state(const std::string& kind, std::initializer_list<Setter> setters);

    // An attribute and a stream for each.
    struct Attribute {
        std::uint32_t format;
        const void* data;
        std::size_t size;
        std::uint32_t stride, offset = 0, divisor = 0;
    };
    void bind_attributes(std::initializer_list<Attribute> attributes);
    void bind_vertices(const Vertex* vertices, std::size_t count);

    // The corners of a strip. Without a colour the values are texture coordinates from 0 to 1.
    static std::vector<Vertex> corners(Area area, std::optional<Pixel> color = {}, float depth = 0);
    void draw(Area area, std::optional<Pixel> color = {}, float depth = 0);

    // A texture of these texels; the levels of each layer follow each other without padding.
    NvnObject texture_of(const gfx::TextureDescription& description, ByteView texels);
    NvnObject painted(int width, int height, const Painter& painter);
    // Registers the texture. The sampler takes the nearest texel of the nearest level.
    std::uint64_t handle_of(NvnObject texture, NvnObject view = 0);
    void bind_texture(NvnObject texture, NvnObject view = 0) {
        nvn_->command("BindTexture", fragment, 0, handle_of(texture, view));
    }
    void bind_image(NvnObject texture, NvnObject view = 0, Stage stage = compute);

    // Submits what has been recorded and presents the scene's target: the frame ends.
    void present();

    // Both submit what has been recorded.
    Bytes read(NvnObject texture, gfx::CopyRegion region, std::size_t size, NvnObject view = 0);
    void expect_picture(const Painter& painter, int tolerance = 0);

private:
    const TestedRenderer& renderer_;
    Scratch folder_;
    ScopedEnv unseen_{"SDL_VIDEO_DRIVER", "offscreen"};
    ScopedEnv cache_;
    display::WindowInput input_;
    std::unique_ptr<display::Window> window_;
    std::optional<NvnDriver> nvn_;
    NvnObject target_, texture_pool_;
    NvnObject presented_ = 0;  // the window of the target, made at the first present
    std::uint32_t registered_ = 0;
};

Bytes texels_of(int width, int height, const Painter& painter);
// A painter whose texels all differ.
Pixel gradient(int x, int y);

}  // namespace ks::test
