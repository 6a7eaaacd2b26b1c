#include "gfx/gl/driver/context.h"

#include <cstdint>
#include <string_view>

#include "core/trace.h"
#include "platform/windows/win32.h"
// After the system's headers, which OpenGL's need there.
#include "gfx/gl/driver/api.h"
#include "gfx/gl/driver/windows/window_context.h"

namespace ks::gfx::gl {
namespace {

void say_pixel_format(HDC device, int format) {
    PIXELFORMATDESCRIPTOR chosen{};
    DescribePixelFormat(device, format, sizeof chosen, &chosen);
    core::buffered_printf(
        "nvn_gl: the window's pixel format %d (%d colour bits, %s), its context made by WGL\n",
        format, int(chosen.cColorBits),
        chosen.dwFlags & PFD_DOUBLEBUFFER ? "double-buffered" : "single-buffered");
}

}  // namespace

// The window is SDL's, which made it with a device context of its own (its class says so) and
// without a pixel format. Both handles belong to the render thread from here on.
struct Context::Made {
    WindowContext wgl;
};

Result<Context> Context::create(display::Window& window) {
    auto made = std::make_unique<Made>();
    if (const auto current = made->wgl.make_current(static_cast<HWND>(window.native_handle()));
        !current)
        return fail("nvn_gl: cannot create an OpenGL context (error {})",
                    static_cast<unsigned long>(current.error().error));
    say_pixel_format(made->wgl.device(), made->wgl.pixel_format());
    return Context(std::move(made));
}

Context::Context(std::unique_ptr<Made> made) : made_(std::move(made)) {}
Context::Context(Context&&) noexcept = default;
Context::~Context() = default;

bool Context::make_current() const {
    return wglMakeCurrent(made_->wgl.device(), made_->wgl.context());
}

bool Context::swap_buffers() const { return SwapBuffers(made_->wgl.device()); }

// Drivers hand out what OpenGL added after 1.1; what 1.1 has is the system library's own, which
// some drivers' answer for that name is not. Some answer a small number for a name they lack.
void* procedure_address(const char* name) {
    const auto found = reinterpret_cast<std::intptr_t>(wglGetProcAddress(name));
    if (found != 0 && found != 1 && found != 2 && found != 3 && found != -1)
        return reinterpret_cast<void*>(found);
    static const HMODULE system_library = GetModuleHandleW(L"opengl32.dll");
    return system_library ? reinterpret_cast<void*>(GetProcAddress(system_library, name)) : nullptr;
}

// Each extension's name apart, as core contexts give them too.
bool has_extension(const char* name) {
    using GetStringi = const GLubyte* APIENTRY(GLenum, GLuint);
    const auto get = reinterpret_cast<GetStringi*>(procedure_address("glGetStringi"));
    if (!get)
        return false;
    GLint count = 0;
    ::glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint index = 0; index < count; ++index) {
        const auto* extension = reinterpret_cast<const char*>(get(GL_EXTENSIONS, GLuint(index)));
        if (extension && std::string_view(extension) == name)
            return true;
    }
    return false;
}

}  // namespace ks::gfx::gl
