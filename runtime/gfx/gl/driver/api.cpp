/*
 * Fills the global OpenGL function pointers for the current context and decides whether its driver
 * is good enough, then offers small helpers for queries, optional features and errors.
 * load_entry_points() has to succeed first, because the helpers call through those pointers.
 */
#include "gfx/gl/driver/api.h"

#include <fmt/format.h>

#include <vector>

#include "gfx/common/limited_log.h"
#include "gfx/gl/driver/context.h"

namespace ks::gfx::gl {
namespace {

template <class Function>
bool load(Function& pointer, const char* name) {
    pointer = reinterpret_cast<Function>(procedure_address(name));
    return pointer != nullptr;
}

// Some systems hand out an address for any name, so only these say what the driver can do.
std::vector<const char*> missing_features() {
    std::vector<const char*> missing;
    // Pairs compare the major version first, so 4.5 is refused and 5.0 would be accepted.
    if (std::pair(get_integer(GL_MAJOR_VERSION), get_integer(GL_MINOR_VERSION)) < std::pair(4, 6))
        missing.push_back("OpenGL 4.6");
    for (const char* extension : {"GL_ARB_compatibility", "GL_ARB_bindless_texture"}) {
        if (!has_extension(extension))
            missing.push_back(extension);
    }
    return missing;
}

}  // namespace

Result<> load_entry_points() {
    std::vector<const char*> unloaded;
#define KS_LOAD(name)       \
    if (!load(name, #name)) \
        unloaded.push_back(#name);
    // Names that fail are collected, not returned at once, so the error can list them all.
    KS_GL_REQUIRED(KS_LOAD)
#undef KS_LOAD
#define KS_LOAD(name, extension)  \
    name = nullptr;               \
    if (has_extension(extension)) \
        load(name, #name);
    KS_GL_OPTIONAL(KS_LOAD)
#undef KS_LOAD

    std::vector<const char*> missing;
    // Without these two pointers the queries below would call through null; then only the unloaded
    // functions are reported.
    if (glGetString && glGetIntegerv) {
        core::buffered_printf("nvn_gl: %s | %s | OpenGL %s\n", driver_string(GL_VENDOR),
                              driver_string(GL_RENDERER), driver_string(GL_VERSION));
        missing = missing_features();
    }
    // Missing functions are reported only if no feature is missing.
    const bool functions = missing.empty();
    if (functions)
        missing = unloaded;
    if (missing.empty())
        return {};
    // A line for each, then how many.
    std::string lines;
    for (const char* name : missing)
        lines += fmt::format("nvn_gl: the driver lacks {}\n", name);
    return fail("{}nvn_gl: {} required OpenGL {} are missing", lines, missing.size(),
                functions ? "functions" : "features");
}

std::string_view driver_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// A failed query leaves `value` alone, so it yields 0; an unknown version thus counts as too old.
GLint get_integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool nvn_gl_require(bool present, const char* name) {
    static LimitedLog log(30);
    if (!present) {
        log.print(
            "nvn_gl: this OpenGL driver lacks %s: the NVN feature that needs it has no effect\n",
            name);
    }
    return present;
}

// Each glGetError call returns and clears one error, and several may be pending, hence the loop.
GLenum take_error() {
    const GLenum oldest = glGetError();
    // A lost context may answer with this error for ever.
    for (GLenum error = oldest; error != GL_NO_ERROR && error != GL_CONTEXT_LOST;)
        error = glGetError();
    return oldest;
}

}  // namespace ks::gfx::gl
