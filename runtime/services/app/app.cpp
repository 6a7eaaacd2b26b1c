#include "services/app/app.h"

#include "core/registry.h"
#include "services/app/handlers.h"

namespace ks::app {

void sdk_basic_install(bool (*is_handheld)()) {
    core::register_handlers(value_handlers());
    core::register_handlers(binary_file_handlers());
    core::register_handlers(c_text_handlers());
    core::register_handlers(operation_handlers(is_handheld));
}

void sdk_misc_install() {
    core::register_handlers(program_switch_handlers());
    core::register_handlers(nfp_handlers());
    core::register_handlers(stand_in_handlers());
}

}  // namespace ks::app
