#include "shader_compiler/process_start.h"

#include <glslang/Include/glslang_c_interface.h>

#include <mutex>

namespace ks::shader_compiler {
namespace {

struct StartFailed {};

}  // namespace

bool start_glslang_once() {
    static std::once_flag once;
    try {
        // A call that ends by an exception leaves the flag unset.
        std::call_once(once, [] {
            if (!glslang_initialize_process())
                throw StartFailed();
        });
        return true;
    } catch (const StartFailed&) {
        return false;
    }
}

}  // namespace ks::shader_compiler
