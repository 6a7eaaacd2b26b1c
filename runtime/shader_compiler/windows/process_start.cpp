#include "shader_compiler/process_start.h"

#include <glslang/Include/glslang_c_interface.h>
#include <windows.h>

namespace ks::shader_compiler {
namespace {

BOOL CALLBACK start_process(PINIT_ONCE, PVOID, PVOID*) {
    return glslang_initialize_process() ? TRUE : FALSE;  // FALSE leaves it to be made again
}

}  // namespace

bool start_glslang_once() {
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    return ::InitOnceExecuteOnce(&once, start_process, nullptr, nullptr);
}

}  // namespace ks::shader_compiler
