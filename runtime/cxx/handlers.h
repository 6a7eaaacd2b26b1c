// What the files of this folder contribute to start-up.
#pragma once

#include "core/handler.h"

namespace ks::cxx {

// In the order in which they must run.
void nncxxrt_build_kinds();
void nncxxrt_build_exception_classes();
void nncxxrt_build_future();
void nncxxrt_build_facets();
void nncxxrt_build_stream_vtables();

core::HandlerTable guard_handlers();
core::HandlerTable thrower_handlers();
core::HandlerTable exception_handlers();
core::HandlerTable exception_class_handlers();
core::HandlerTable rtti_handlers();
core::HandlerTable facet_handlers();
core::HandlerTable streambuf_handlers();

}  // namespace ks::cxx
