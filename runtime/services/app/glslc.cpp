// The SDK's run-time shader compiler, which a retail console does not have either.
#include "core/exit.h"
#include "core/registry.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

void refuse(Ctx* c) {
    core::console_write(
        "\nglslc: the game called an entry point of the run-time GLSL shader compiler (absent on "
        "retail consoles).\n");
    core::guest_trap("run-time shader compiler (glslc) called", core::guest_caller(*c));
}

constexpr host_handler_entry handlers[] = {
    {"glslcCompile", refuse},
    {"glslcCompilePreSpecialized", refuse},
    {"glslcCompileSpecialized", refuse},
    {"glslcFinalize", refuse},
    {"glslcGetDefaultOptions", refuse},
    {"glslcGetVersion", refuse},
    {"glslcInitialize", refuse},
    {"glslcSetAllocator", refuse},
};

}  // namespace

void glslc_install() { core::register_handlers(handlers); }

}  // namespace ks::app
