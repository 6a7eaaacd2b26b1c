#include "gfx/gl/driver/context.h"

#include <gmock/gmock.h>

#include <thread>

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

// The window's framebuffer follows the window into either full screen and back, as SDL changes
// it, while the context stays current on this thread: the window keeps its handle, and the context
// the window's device context.
TEST_F(GameWindowContext, FollowsTheWindowIntoFullScreenAndBack) {
    const Context context = must(Context::create(*window));
    must(load_entry_points());
    const auto becomes = [&](auto condition) {
        for (int tries = 0; tries < 500 && !condition(window->size()); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition(window->size());
    };
    // The pixel in the far corner of the window after a clear to red, which a framebuffer that
    // kept its old size has not got.
    const auto far_corner = [&](display::Size size) {
        EXPECT_TRUE(context.swap_buffers());
        constexpr float red[] = {1, 0, 0, 1};
        glClearNamedFramebufferfv(0, GL_COLOR, 0, red);
        std::array<std::uint8_t, 4> pixel{};
        glReadPixels(size.width - 1, size.height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixel.data());
        return pixel;
    };
    constexpr std::array<std::uint8_t, 4> red = {255, 0, 0, 255};

    const std::pair<options::WindowMode, const char*> modes[] = {
        {options::WindowMode::borderless, "borderless"},
        {options::WindowMode::fullscreen, "fullscreen"},
    };
    for (const auto& [mode, name] : modes) {
        window->set_mode(mode);
        ASSERT_TRUE(becomes([](display::Size size) { return size.width > 64 && size.height > 64; }))
            << name;
        const display::Size full = window->size();
        EXPECT_EQ(far_corner(full), red) << name << ": " << full.width << "x" << full.height;

        window->set_mode(options::WindowMode::windowed);
        ASSERT_TRUE(becomes([](display::Size size) {
            return size.width == 64 && size.height == 64;
        })) << name;
        EXPECT_EQ(far_corner({64, 64}), red) << name;
        EXPECT_EQ(take_error(), GLenum(GL_NO_ERROR)) << name;
        EXPECT_EQ(display::native_window(window->sdl()), handle()) << name;
        EXPECT_EQ(wglGetCurrentDC(), device) << name;
    }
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
