/*
 * Builds the C++ runtime's type data after a reset of the host data, and binds its handlers:
 * guards and throwers replace what was bound, the other three tables only fill gaps.
 */
#include "cxx/cxx.h"

#include "core/registry.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"

namespace ks::cxx {

void nncxxrt_build_type_info() {
    host_data_reset();
    nncxxrt_build_kinds();
    nncxxrt_build_exception_classes();
    nncxxrt_build_future();
    nncxxrt_build_facets();
    nncxxrt_build_stream_vtables();
}

void nncxxrt_install() {
    core::register_handlers(guard_handlers());
    core::register_handlers(thrower_handlers());
    core::register_fallback_handlers(exception_handlers());
    core::register_fallback_handlers(exception_class_handlers());
    core::register_fallback_handlers(rtti_handlers());
}

}  // namespace ks::cxx
