/*
 * Allocates, recognises and frees thrown objects. The guest is given the address just behind a
 * 128-byte header, and that address is also entered in a locked set, so a foreign pointer can be
 * told apart without reading memory near it. nncxxrt_release_exception destroys and frees on the
 * last reference, while free_exception only frees.
 */
#include "cxx/exception_object.h"

#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "core/exit.h"
#include "core/guest_call.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;

constexpr std::uint64_t header_marker = 0x43584345584E4E21;    // "!NNXECXC"
constexpr std::uint64_t exception_class = 0x434C4E47432B2B00;  // "CLNGC++\0"

// The exceptions that exist. Asking here is quicker than asking the system whether the bytes
// before some address can be read.
class LiveExceptions {
public:
    void add(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        objects_.insert(object);
    }

    bool remove(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        return objects_.erase(object) != 0;
    }

    bool contains(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        return objects_.contains(object);
    }

private:
    std::mutex mutex_;
    std::unordered_set<GuestAddress> objects_;
};

// Not destroyed at exit, so threads that still run then can go on using it.
[[clang::no_destroy]] LiveExceptions live;

eh_header* header_before(GuestAddress object) {
    return core::guest_pointer<eh_header>(object - sizeof(eh_header));
}

}  // namespace

GuestAddress nncxxrt_new_exception(std::uint64_t size) {
    static_assert(alignof(eh_header) <= alignof(std::max_align_t));
    // At least one byte follows the header, even for size 0. A huge size wraps the sum, which the
    // next line detects: 2^64 - 1 gives a total of 127, which is less than the size.
    const std::uint64_t total = sizeof(eh_header) + std::max<std::uint64_t>(size, 1);
    void* const memory = total > size ? std::calloc(total, 1) : nullptr;
    if (!memory) {
        core::exit_printf(core::exit_fatal_report,
                          "\nC++ RUNTIME: out of memory allocating an exception of %llu bytes\n",
                          size);
    }
    // The reference count stays 0 until nncxxrt_throw sets it to 1.
    const auto* header =
        new (memory) eh_header{.marker = header_marker, .size = size, .unwind = {exception_class}};
    live.add(header->object());
    return header->object();
}

eh_header* header_of(GuestAddress object) {
    // The set is asked first, because the marker may only be read if there is a header before the
    // address.
    const bool valid = live.contains(object) && header_before(object)->marker == header_marker;
    return valid ? header_before(object) : nullptr;
}

void free_exception(GuestAddress object) {
    // Removal decides who frees: a second call for the same address finds no entry and does
    // nothing.
    if (live.remove(object))
        std::free(header_before(object));
}

void nncxxrt_release_exception(Ctx& c, GuestAddress object) {
    eh_header* const header = header_of(object);
    if (!header || --header->references != 0)
        return;
    // The destructor has to finish before the memory is freed, as it works on the object in that
    // memory.
    if (header->destructor != 0)
        core::call_guest(c, header->destructor, object);
    free_exception(object);
}

const char* nncxxrt_type_name(GuestAddress object) {
    const eh_header* const header = header_of(object);
    const char* const name = header ? readable_name(header->type) : nullptr;
    return name ? name : "?";
}

}  // namespace ks::cxx
