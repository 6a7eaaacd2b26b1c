// A made-up game with the C++ run time installed.
#pragma once

#include "cxx/cxx.h"
#include "cxx/host_data.h"
#include "tests/runtime/support/guest.h"

namespace ks::cxx {

struct CxxGuest : test::Guest {
    CxxGuest() {
        constexpr core::host_handler_entry locale[] = {
            {"_ZNSt3__16localeD1Ev", core::does_nothing}};
        core::register_handlers(locale);
        nncxxrt_build_type_info();
        nncxxrt_stream_install([](std::string_view) { return core::guest_address(&sdk_table); });
        nncxxrt_install();
    }

    // Stands for every virtual table of the SDK image.
    static constexpr VirtualTableHead sdk_table{};
};

}  // namespace ks::cxx
