#include "gfx/gl/driver/context.h"

#include <gmock/gmock.h>

#include "gfx/common/device.h"
#include "gfx/gl/driver/api.h"
#include "gfx/gl/driver/windows/pixel_format.h"
#include "gfx/gl/gl_renderer.h"
#include "tests/support/support.h"

namespace ks::gfx::gl {
namespace {

using test::must;
using testing::StartsWith;

// The game window's own device context, as the renderer finds it.
class GameWindowContext : public testing::Test {
protected:
    HWND handle() const { return static_cast<HWND>(window->native_handle()); }

    display::WindowInput input;
    const std::unique_ptr<display::Window> window =
        must(display::Window::open({.size = {64, 64}}, input));
    const HDC device = GetDC(handle());

    ~GameWindowContext() override { ReleaseDC(handle(), device); }
};

// SDL leaves the window without a pixel format; the renderer sets the one it asks for, makes its
// context current there, draws and swaps through it, and releases it as it goes.
TEST_F(GameWindowContext, IsMadeByTheRendererOnTheWindowsOwnPixelFormat) {
    ASSERT_NE(handle(), nullptr);
    ASSERT_EQ(GetPixelFormat(device), 0) << "SDL set a pixel format";
    {
        const Context context = must(Context::create(*window));
        const int format = GetPixelFormat(device);
        ASSERT_GT(format, 0);
        PIXELFORMATDESCRIPTOR chosen{};
        ASSERT_NE(DescribePixelFormat(device, format, sizeof chosen, &chosen), 0);
        constexpr DWORD wanted = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        EXPECT_EQ(chosen.dwFlags & wanted, wanted);
        EXPECT_EQ(chosen.iPixelType, PFD_TYPE_RGBA);
        EXPECT_EQ(wglGetCurrentDC(), device);
        ASSERT_NE(wglGetCurrentContext(), nullptr);

        must(load_entry_points());
        constexpr float red[] = {1, 0, 0, 1};
        glClearNamedFramebufferfv(0, GL_COLOR, 0, red);
        std::uint8_t pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_THAT(pixel, testing::ElementsAre(255, 0, 0, 255));
        EXPECT_TRUE(context.swap_buffers());
        EXPECT_EQ(take_error(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

// A window takes one pixel format: one that has another already cannot have the renderer's, and
// the renderer does not start on it.
TEST_F(GameWindowContext, IsRefusedOnAWindowWithAnotherPixelFormat) {
    const int renderers = ChoosePixelFormat(device, &window_pixels);
    ASSERT_GT(renderers, 0);
    int other = 0;
    PIXELFORMATDESCRIPTOR description{};
    const int formats = DescribePixelFormat(device, 1, sizeof description, &description);
    for (int format = 1; format <= formats && other == 0; ++format) {
        DescribePixelFormat(device, format, sizeof description, &description);
        if (format != renderers && SetPixelFormat(device, format, &description))
            other = format;
    }
    ASSERT_NE(other, 0) << "no other pixel format of " << formats << " could be set";

    const Result<Context> context = Context::create(*window);
    ASSERT_FALSE(context);
    EXPECT_THAT(context.error(), StartsWith("nvn_gl: cannot create an OpenGL context (error "));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);

    Host host;
    const auto started = Device::nvn_renderer_start(make_renderer(*window, {}), host);
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), StartsWith("nvn_gl: cannot create an OpenGL context (error "));
}

}  // namespace
}  // namespace ks::gfx::gl
