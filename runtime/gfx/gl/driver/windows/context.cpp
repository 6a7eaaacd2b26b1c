#include "gfx/gl/driver/context.h"

#include <cstdint>
#include <string_view>

#include "core/trace.h"
#include "platform/windows/win32.h"
// After the system's headers, which OpenGL's need there.
#include "gfx/gl/driver/api.h"
#include "gfx/gl/driver/windows/pixel_format.h"

namespace ks::gfx::gl {
namespace {

// The system's last error, read before anything else can change it.
Failure refused() {
    return fail("nvn_gl: cannot create an OpenGL context (error {})",
                static_cast<unsigned long>(GetLastError()));
}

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
    HWND window = nullptr;
    HDC device = nullptr;
    HGLRC context = nullptr;

    Made() = default;
    Made(const Made&) = delete;
    ~Made() {
        if (context) {
            if (wglGetCurrentContext() == context)
                wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (device)
            ReleaseDC(window, device);
    }

    Result<> make() {
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return refused();
        }
        device = GetDC(window);
        if (!device)
            return refused();
        // A window takes a pixel format once: one that has another already is refused here.
        const int format = ChoosePixelFormat(device, &window_pixels);
        if (format == 0 || !SetPixelFormat(device, format, &window_pixels))
            return refused();
        context = wglCreateContext(device);
        if (!context)
            return refused();
        if (!wglMakeCurrent(device, context))
            return refused();
        say_pixel_format(device, format);
        return {};
    }
};

Result<Context> Context::create(display::Window& window) {
    auto made = std::make_unique<Made>();
    made->window = static_cast<HWND>(window.native_handle());
    KS_TRY(made->make());
    return Context(std::move(made));
}

Context::Context(std::unique_ptr<Made> made) : made_(std::move(made)) {}
Context::Context(Context&&) noexcept = default;
Context::~Context() = default;

bool Context::make_current() const { return wglMakeCurrent(made_->device, made_->context); }

bool Context::swap_buffers() const { return SwapBuffers(made_->device); }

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
