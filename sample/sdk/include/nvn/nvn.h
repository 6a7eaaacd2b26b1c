// The NVN graphics API. Every procedure is a pointer, which nvn::load_procedures fills.
#pragma once

#include <nvn/bootstrap.h>
#include <nvn/types.h>

#define NVN_PROCEDURE(name, result, ...) inline result (*name)(__VA_ARGS__);
#include <nvn/procedures.inc>
#undef NVN_PROCEDURE

namespace nvn {

inline void load_procedures() {
    using GetProcAddress = NVNprocedure (*)(const NVNdevice*, const char*);
    const auto get =
        reinterpret_cast<GetProcAddress>(nvnBootstrapLoader("nvnDeviceGetProcAddress"));
#define NVN_PROCEDURE(name, ...) name = reinterpret_cast<decltype(name)>(get(nullptr, #name));
#include <nvn/procedures.inc>
#undef NVN_PROCEDURE
}

}  // namespace nvn
