// Throwing into the guest. A throw leaves by longjmp: the caller must hold no lock and no object
// with a destructor.
#pragma once

#include "core/guest.h"
#include "cxx/rtti.h"

namespace ks::cxx {

// `object` comes from nncxxrt_new_exception; `destructor` may be 0.
[[noreturn]] void nncxxrt_throw(Ctx& c, core::GuestAddress object, const TypeInfo* type,
                                core::GuestAddress destructor);

}  // namespace ks::cxx
