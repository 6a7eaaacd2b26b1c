/*
 * Links the GLSL of each stage as a program of its own in a real OpenGL driver, without a window
 * and without drawing, and throws with the driver's log and the source at the first that fails.
 */
#define GL_GLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <stdexcept>

#include "tests/runtime/gfx/shader/rig.h"

namespace ks::gfx::test {
namespace {

// The context lasts until the process ends.
bool open_context() {
    const EGLDisplay display =
        eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, nullptr, nullptr);
    if (!eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, nullptr, nullptr);
    return context && eglMakeCurrent(display, nullptr, nullptr, context);
}

}  // namespace

void link_in_opengl(const std::vector<BuiltStage>& stages) {
    // Indexed by the stage's enum value, so the order must follow that enum.
    constexpr GLenum kinds[] = {GL_VERTEX_SHADER,          GL_FRAGMENT_SHADER,
                                GL_GEOMETRY_SHADER,        GL_TESS_CONTROL_SHADER,
                                GL_TESS_EVALUATION_SHADER, GL_COMPUTE_SHADER};
    // Tried once. EGL makes a context current for one thread, so later calls must come from the
    // thread of the first; a failure is kept and makes each later call throw.
    static const bool open = open_context();
    if (!open)
        throw std::runtime_error("no OpenGL context");

    // Each as a separable program.
    for (const BuiltStage& stage : stages) {
        const char* text = stage.output.glsl.c_str();
        const GLuint program =
            glCreateShaderProgramv(kinds[static_cast<unsigned>(stage.input.stage)], 1, &text);
        GLint linked = 0;
        char log[2000] = "";
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        glDeleteProgram(program);
        if (!linked)
            throw std::runtime_error(fmt::format("OpenGL: {}{}", log, text));
    }
}

}  // namespace ks::gfx::test
