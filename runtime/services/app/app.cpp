#include "services/app/app.h"

#include "core/registry.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

constinit Hooks installed_hooks;

}  // namespace

const Hooks& hooks() { return installed_hooks; }

void sdk_basic_install(const Hooks& hooks) {
    installed_hooks = hooks;
    core::register_handlers(value_handlers());
    core::register_handlers(binary_file_handlers());
    core::register_handlers(c_text_handlers());
    core::register_handlers(operation_handlers());
}

void sdk_misc_install() {
    core::register_handlers(program_switch_handlers());
    core::register_handlers(nfp_handlers());
    core::register_handlers(stand_in_handlers());
}

}  // namespace ks::app
