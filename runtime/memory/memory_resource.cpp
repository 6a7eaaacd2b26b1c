// nn::util::pmr's default memory resource, and the one that allocates with the game's allocator.
#include <atomic>

#include "core/guest_call.h"
#include "core/registry.h"
#include "memory/handlers.h"

namespace ks::memory {
namespace {

using core::GuestAddress;
using core::handler;
using core::hostfn_register;

void* do_allocate(Ctx& c, GuestAddress /*resource*/, std::size_t size, std::size_t alignment) {
    constexpr std::size_t least_alignment = 16;
    // Raises small alignments to 16 and asks for one byte when the size is 0, so an empty request
    // still goes to the game's allocator as a real one.
    return core::game_aligned_alloc(c, std::max(alignment, least_alignment), size != 0 ? size : 1);
}

void do_deallocate(Ctx& c, GuestAddress /*resource*/, void* block) { core::game_free(c, block); }

bool do_is_equal(GuestAddress resource, GuestAddress other) { return resource == other; }

// Laid out like a guest C++ object: the pointer to its virtual functions must stay the first
// member, since guest code calls through it.
struct NewDeleteResource {
    const GuestAddress* virtual_functions;
    std::atomic<GuestAddress> default_resource;  // 0: this one

    // Lets 0 stand for this object, whose address isn't a compile-time constant, so the field can
    // start out as plain zero.
    GuestAddress or_this(GuestAddress resource) const {
        return resource != 0 ? resource : core::guest_address(this);
    }
};

NewDeleteResource& new_delete_resource() {
    // The order is that of the guest's virtual table: two destructor entries, then allocate,
    // deallocate and is_equal. Swapping entries would send guest calls to the wrong handler. A
    // static local is initialised once, so the functions are registered by the first call alone.
    static const GuestAddress virtual_functions[] = {
        hostfn_register("pmr::NewDeleteResource::~", core::does_nothing),
        hostfn_register("pmr::NewDeleteResource::~ (deleting)", core::does_nothing),
        hostfn_register("pmr::NewDeleteResource::do_allocate", handler<do_allocate>),
        hostfn_register("pmr::NewDeleteResource::do_deallocate", handler<do_deallocate>),
        hostfn_register("pmr::NewDeleteResource::do_is_equal", handler<do_is_equal>),
    };
    static NewDeleteResource resource{.virtual_functions = virtual_functions};
    return resource;
}

GuestAddress get_default_resource() {
    const NewDeleteResource& own = new_delete_resource();
    return own.or_this(own.default_resource);
}

GuestAddress set_default_resource(GuestAddress resource) {
    NewDeleteResource& own = new_delete_resource();
    // The exchange returns the previous resource in one atomic step, so two threads that set it at
    // once can't both get the same predecessor's turn. Setting A first returns this object's
    // address; setting 0 then returns A and restores the built-in one.
    return own.or_this(own.default_resource.exchange(resource));
}

constexpr core::host_handler_entry handlers[] = {
    {"nn::util::pmr::NewDeleteResource", handler<new_delete_resource>},
    {"nn::util::pmr::GetDefaultResource", handler<get_default_resource>},
    {"nn::util::pmr::SetDefaultResource", handler<set_default_resource>},
};

}  // namespace

core::HandlerTable memory_resource_handlers() { return handlers; }

}  // namespace ks::memory
