// The base classes of what shared pointers and futures share.
#include "core/guest_call.h"
#include "cxx/error_category.h"
#include "cxx/exception_classes.h"
#include "cxx/exception_object.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"

namespace ks::cxx {
namespace {

using core::handler;

// The start of a future's shared state.
struct SharedState {
    VirtualTable table;
    std::int64_t other_owners;
    core::GuestAddress exception;  // or 0
};

// Reads and clears the field in one step, so a repeated destruction passes on 0 instead of
// releasing the same exception twice.
void destroy(Ctx& c, SharedState& self) {
    nncxxrt_release_exception(c, std::exchange(self.exception, 0));
}

// The exception must be released first, as its address lies in the memory that is then deleted.
void destroy_and_delete(Ctx& c, SharedState& self) {
    destroy(c, self);
    nncxxrt_operator_delete(c, &self);
}

// Calls through the object's own table, so that a derived class's destructor runs if it has one.
// Null is ignored.
void on_zero_shared(Ctx& c, SharedState* self) {
    if (self)
        core::call_guest(c, self->table[deleting_destructor_slot], self);
}

// This base state has no work to run, so executing it throws `no_state`.
void execute(Ctx& c) {
    nncxxrt_throw_future_error(c, {future_error::no_state, future_category()},
                               future_message(future_error::no_state));
}

}  // namespace

void nncxxrt_build_future() {
    const TypeInfo* const shared_count = provide_class("NSt3__114__shared_countE");
    // Built by hand because provide_class can describe only a public base. The zero in the base's
    // record means offset 0 and no public flag.
    const struct {
        MultipleBasesInfo info;
        BaseClass private_base;
    } weak_count{{{kind_table(TypeKind::multiple_bases)}, 0, 1}, {shared_count, 0}};
    provide_type("NSt3__119__shared_weak_countE", record_bytes(weak_count));

    // The order is the slot order that callers index by: the deleting destructor must stay second.
    provide_vtable(provide_class("NSt3__117__assoc_sub_stateE", shared_count),
                   {{"std::__assoc_sub_state::~ [D1]", handler<destroy>},
                    {"std::__assoc_sub_state::~ [D0]", handler<destroy_and_delete>},
                    {"std::__assoc_sub_state::__on_zero_shared", handler<on_zero_shared>},
                    {"std::__assoc_sub_state::__execute", handler<execute>}});
}

}  // namespace ks::cxx
