// The memory of a thrown object: a header of the host's, then the object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/guest.h"
#include "cxx/rtti.h"

namespace ks::cxx {

// What landing pads are given. It ends where the object begins.
struct UnwindHeader {
    std::uint64_t exception_class;
    std::uint64_t unused[3] = {};
};

struct alignas(16) eh_header {
    std::atomic<std::uint64_t> references;
    const TypeInfo* type;
    core::GuestAddress destructor;  // or 0
    std::uint64_t marker;
    std::uint64_t size;
    core::GuestAddress next_caught;
    std::int32_t handler_count;  // negative while the exception is rethrown
    std::int32_t selector;
    std::uint64_t unused_action;
    core::GuestAddress lsda;
    std::uint64_t unused_pad;
    core::GuestAddress adjusted_pointer;  // what __cxa_begin_catch returns
    core::GuestAddress primary;           // the exception for which this one stands, or 0
    UnwindHeader unwind;

    core::GuestAddress object() const { return core::guest_address(this + 1); }
    core::GuestAddress thrown_object() const { return primary != 0 ? primary : object(); }
};
static_assert(sizeof(eh_header) == 128 && offsetof(eh_header, unwind) == 96);

// Zeroed memory for an object of that size, behind a header.
core::GuestAddress nncxxrt_new_exception(std::uint64_t size);

// Null for any address that nncxxrt_new_exception did not return, or that has been freed.
eh_header* header_of(core::GuestAddress object);

// Frees the memory without destroying the object.
void free_exception(core::GuestAddress object);

// Drops a reference. The last one runs the object's destructor, which is guest code.
void nncxxrt_release_exception(Ctx& c, core::GuestAddress object);

// The mangled name of an exception's type, or "?".
const char* nncxxrt_type_name(core::GuestAddress object);

}  // namespace ks::cxx
