/*
 * Draws a 4x2 texture into a 16x16 framebuffer through TextureDrawer and compares every pixel with
 * a value worked out on the CPU. Each check sets some OpenGL state, calls draw(), which clears,
 * draws, reads back and returns the pixels that differ, and reports through fail(), which also
 * counts. State carries over from one check to the next, so their order in run() matters. The
 * entry points must be loaded and a context current before anything here is constructed.
 */
#include "gfx/gl/diagnostics/selftest.h"

#include "gfx/gl/diagnostics/screenshot.h"
#include "gfx/gl/replay/texture_drawer.h"

namespace ks::gfx::gl {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

constexpr int side = 16;
// Only printed in the summary. Nothing counts the checks, so this has to be changed by hand along
// with them.
constexpr int case_count = 8;
constexpr std::uint32_t compare_greater = 5;

// Every texel has its own colour, so a shifted or mirrored picture cannot pass for the right one,
// and every alpha is 255, which the alpha test relies on.
constexpr Pixel texels[2][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}},
    {{0, 255, 255, 255}, {255, 0, 255, 255}, {0x40, 0x80, 0xC0, 255}, {255, 255, 255, 255}},
};
constexpr FloatRectangle destination = {4, 2, 12, 6};
constexpr FloatRectangle whole = {0, 0, 4, 2};

// `shown` is how many of the target's columns may be drawn to.
Pixel expected_pixel(int x, int y, const FloatRectangle& source, int shown) {
    // Outside the drawn area all four bytes are zero, the result of clearing with OpenGL's initial
    // clear colour, which this test does not set itself.
    if (x < destination.x0 || x >= destination.x1 || y < destination.y0 || y >= destination.y1 ||
        x >= shown)
        return {};
    // Each texel covers 2x2 pixels. Pixel (7,4) gives column 3 / 2 = 1.5, cut to 1, and row 2 / 2
    // = 1, so texels[1][1]; with the source's x reversed the column becomes 3 - 1 = 2.
    const int column = (x - destination.x0) / 2, row = (y - destination.y0) / 2;
    return texels[source.y0 < source.y1 ? row : 1 - row]
                 [source.x0 < source.x1 ? column : 3 - column];
}

Texture make_texture(GLenum format, int width, int height) {
    Texture texture = make<Texture>(glCreateTextures, GL_TEXTURE_2D);
    glTextureStorage2D(texture, 1, format, width, height);
    return texture;
}

class SelfTest {
public:
    SelfTest() {
        glTextureSubImage2D(source_, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // Colours are compared exactly, so linear filtering, which blends neighbouring texels,
        // would make correct placement look wrong.
        for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
            glSamplerParameteri(sampler_, filter, GL_NEAREST);
        for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
            glSamplerParameteri(sampler_, wrap, GL_CLAMP_TO_EDGE);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, color_, 0);
        glNamedFramebufferTexture(framebuffer_, GL_DEPTH_STENCIL_ATTACHMENT, depth_, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewportIndexedf(0, 0, 0, side, side);
        glClearDepth(0);
    }

    int run() {
        if (glCheckNamedFramebufferStatus(framebuffer_, GL_FRAMEBUFFER) !=
            GL_FRAMEBUFFER_COMPLETE) {
            fail("framebuffer incomplete\n");
            return failures_;
        }
        check_picture(
            "each texel -> 2x2 pixels, destination (4,2)-(12,6), row 0 of the texture at the lower "
            "window y",
            whole);
        check_picture("source x reversed", {4, 0, 0, 2});
        check_picture("source y reversed", {0, 2, 4, 0});
        check_depth_and_stencil();
        check_scissor();
        check_alpha_test();
        // OpenGL keeps an error until it is read, so one look at the end covers all the calls
        // above, though it cannot tell which of them failed.
        if (const GLenum error = take_error())
            fail("OpenGL error 0x%x\n", error);
        core::buffered_printf("NVN OpenGL self-test: %d cases, %d failure(s)\n", case_count,
                              failures_);
        return failures_;
    }

private:
    struct WrongPixel {
        int x, y;
        Pixel got, wanted;
    };

    // Counts messages, not checks: one wrong picture can add several failures.
    template <class... Args>
    void fail(core::PrintfFormat<Args...> format, const Args&... arguments) {
        core::console_write("  FAIL " + core::string_printf<Args...>(format, arguments...));
        ++failures_;
    }

    std::vector<WrongPixel> draw(const char* name, const FloatRectangle& source, int shown = side,
                                 const AlphaTest& alpha_test = {}) {
        {
            // glClear obeys the scissor. Without this, the columns outside it would keep the
            // previous picture and be counted as wrong. The block ends before the draw, so the
            // draw itself meets the caller's scissor.
            const ScopedDisable everywhere(GL_SCISSOR_TEST);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        const auto words = nvn_drawtexture_encode(destination, source);
        if (!words)
            fail("%s: the encoder wrote nothing\n", name);
        else if (!drawer_.nvn_gl_draw_texture({source_, GL_TEXTURE_2D, sampler_}, *words,
                                              alpha_test))
            fail("%s: not drawn\n", name);

        const Bytes pixels = read_pixels(framebuffer_, {0, 0, side, side}, GL_RGBA);
        std::vector<WrongPixel> wrong;
        // Pixels come row by row from the lowest window y: i = 37 is x = 5, y = 2, the first row
        // of the destination.
        for (int i = 0; i < side * side; ++i) {
            const Pixel got = load<Pixel>(&pixels[i * sizeof(Pixel)]);
            if (const Pixel wanted = expected_pixel(i % side, i / side, source, shown);
                got != wanted)
                wrong.push_back({i % side, i / side, got, wanted});
        }
        return wrong;
    }

    void check_picture(const char* name, const FloatRectangle& source) {
        std::vector<WrongPixel> wrong = draw(name, source);
        // Reports at most four pixels; a picture that was not drawn at all would otherwise give 8
        // x 4 = 32 lines.
        wrong.resize(std::min<std::size_t>(wrong.size(), 4));
        for (const auto& [x, y, got, wanted] : wrong) {
            fail("%s: pixel (%d,%d) = %02x %02x %02x %02x, expected %02x %02x %02x %02x\n", name, x,
                 y, got[0], got[1], got[2], got[3], wanted[0], wanted[1], wanted[2], wanted[3]);
        }
    }

    // The draw must appear although both tests would reject every fragment. They are left enabled,
    // so the checks that run after this one also draw under them.
    void check_depth_and_stencil() {
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_STENCIL_TEST);
        glDepthFunc(GL_NEVER);
        glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_NEVER, 0, 0xFF);
        check_picture("depth func NEVER and stencil func NEVER do not apply", whole);
        if (!glIsEnabled(GL_DEPTH_TEST) || !glIsEnabled(GL_STENCIL_TEST))
            fail("depth / stencil enables were not restored\n");
    }

    // The scissor lets columns 0 to 7 through, so of the destination's columns 4 to 11 only 4 to 7
    // may change.
    void check_scissor() {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, side / 2, side);
        if (const std::size_t wrong = draw("scissor", whole, side / 2).size())
            fail("scissor: %d pixels wrong\n", wrong);
        glDisable(GL_SCISSOR_TEST);
    }

    // No alpha exceeds 1.0, so GREATER 2.0 rejects everything. With `shown` at 0 the expected
    // picture is empty, and each differing pixel is one that was written.
    void check_alpha_test() {
        const std::size_t written = draw("alpha test", whole, 0, {compare_greater, 2}).size();
        if (const bool left_on = glIsEnabled(GL_ALPHA_TEST); written != 0 || left_on) {
            fail("alpha test GREATER 2.0: %d pixels written, alpha test left %s\n", written,
                 left_on ? "on" : "off");
        }
    }

    const Texture source_ = make_texture(GL_RGBA8, 4, 2);
    const Texture color_ = make_texture(GL_RGBA8, side, side);
    const Texture depth_ = make_texture(GL_DEPTH24_STENCIL8, side, side);
    const Sampler sampler_ = make<Sampler>(glCreateSamplers);
    const Framebuffer framebuffer_ = make<Framebuffer>(glCreateFramebuffers);
    TextureDrawer drawer_;
    int failures_ = 0;
};

}  // namespace

// A null glDrawTextureNV is only announced here; the checks run either way.
int nvn_gl_selftest() {
    core::buffered_printf("NVN OpenGL self-test (close4): GL_NV_draw_texture %s\n",
                          glDrawTextureNV ? "present" : "MISSING");
    return SelfTest().run();
}

}  // namespace ks::gfx::gl
