// The BC decoders and the format descriptions against Mesa.
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"
#include "gfx/texture/format_desc.h"
#include "tests/support/support.h"
#include "tests/support/textures/images.h"

namespace ks::texture {
namespace {

// Gives each test a current OpenGL context without a window or surface, which is enough to upload
// textures and read them back. The environment members are constructed before `SetUp` runs, so the
// driver is chosen before EGL is initialised.
class Mesa : public testing::Test {
    void SetUp() override {
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
        // EGL creates OpenGL ES contexts unless another API is bound first.
        ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr) && eglBindAPI(EGL_OPENGL_API));
        const EGLContext context = eglCreateContext(display_, EGL_NO_CONFIG_KHR, nullptr, nullptr);
        ASSERT_TRUE(context && eglMakeCurrent(display_, nullptr, nullptr, context));
    }
    void TearDown() override {
        eglMakeCurrent(display_, nullptr, nullptr, nullptr);
        eglTerminate(display_);
    }

    // Mesa's plain C decoders: the code that it generates for llvmpipe approximates BC3 to BC5.
    const test::ScopedEnv driver_{"GALLIUM_DRIVER", "softpipe"};
    const test::ScopedEnv loader_{"MESA_LOADER_DRIVER_OVERRIDE", std::nullopt};
    EGLDisplay display_;
};

TEST_F(Mesa, DecodesRandomBcBlocksAsWeDo) {
    // 4096 blocks one above the other, so each block's 64 output values are contiguous and `at /
    // 64` is its number.
    constexpr std::uint32_t width = 4, height = 4 * 4096;
    for (const std::uint32_t number : {65, 66, 67, 68, 73, 74, 75, 76, 77, 79, 80})
        for (unsigned seed = 0; seed < 4; ++seed) {
            const tex_format& format = *tex_format_info(number);
            const bool snorm = format.is_signed && format.compression != Compression::bc6h;
            Bytes blocks = test::random_bytes(format.image_bytes(width, height), seed);
            // The byte 0x81 is -127. It is replaced wherever it occurs, index bytes included,
            // which just makes those blocks slightly less random.
            if (snorm)  // the format leaves the endpoint pair -127, -128 undefined
                std::ranges::replace(blocks, 0x81, 0x82);
            Bytes ours(width * height * texel_bytes);
            std::vector<float> theirs(ours.size());
            tex_decode(number, blocks.data(), width, height, ours.data());
            // The internal format comes from `nvn_format_info`, so a wrong description fails here
            // too.
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, nvn_format_info(number)->internal_format,
                                   width, height, 0, blocks.size(), blocks.data());
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, theirs.data());
            ASSERT_EQ(glGetError(), GLenum{GL_NO_ERROR}) << format.name;

            // Relies on the order of the enum: BC6H and the values after it must match exactly,
            // those before it within one step.
            const int tolerance = format.compression >= Compression::bc6h ? 0 : 1;
            for (std::size_t at = 0; at < ours.size(); ++at) {
                // Signed values from -1 to 1 are moved to 0 to 1, as our bytes have them: 0
                // becomes 127.5 and rounds to 128.
                const float value = std::clamp(snorm ? (theirs[at] + 1) / 2 : theirs[at], 0.f, 1.f);
                if (std::abs(ours[at] - std::lround(value * 255)) > tolerance) {
                    ADD_FAILURE() << format.name << ": " << +ours[at] << " for " << value * 255
                                  << " at " << at % 64 << " of "
                                  << hex(ByteView(blocks).subspan(at / 64 * format.block_bytes,
                                                                  format.block_bytes));
                    // One report per format and seed is enough; a broken decoder would otherwise
                    // print thousands.
                    break;
                }
            }
        }
}

// A buffer of exactly one block's size is accepted, and one a byte shorter is not.
TEST_F(Mesa, TakesEveryFormatDescriptionAtItsSize) {
    // The default alignment of four could add row padding to small formats and blur the exact
    // size.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With an unpack buffer bound, the null data pointers below are offsets of zero into it, and
    // OpenGL reports an error when an upload would read past the buffer's end.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 1);
    for (std::uint32_t number = 1; number <= last_format; ++number) {
        const std::optional<nvn_format_desc> f = nvn_format_info(number);
        if (!f || tex_format_info(number)->kept_decoded)
            continue;
        for (const int size : {f->block_bytes + 0, f->block_bytes - 1}) {
            glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_STATIC_DRAW);
            if (f->kind == FormatKind::compressed)
                glCompressedTexImage2D(GL_TEXTURE_2D, 0, f->internal_format, f->block_width,
                                       f->block_height, 0, size, nullptr);
            else
                glTexImage2D(GL_TEXTURE_2D, 0, f->internal_format, 1, 1, 0, f->pixel_format,
                             f->pixel_type, nullptr);
            // Reading the error also clears it, so the next size starts without one.
            EXPECT_EQ(glGetError() == GL_NO_ERROR, size == f->block_bytes)
                << number << ", " << size << " bytes";
        }
    }
}

}  // namespace
}  // namespace ks::texture
