#include "core/guest_call.h"

#include "core/dispatch.h"
#include "core/game_library.h"

namespace ks::core {
namespace {

// The host is loaded with the program, so this needs no call to find its address.
[[gnu::tls_model("initial-exec")]] constinit thread_local Ctx* current_ctx = nullptr;

}  // namespace

Ctx* guest_current_ctx() { return current_ctx; }

// Not inlined: guest_call may return on another thread, where the variable has another address.
[[gnu::noinline]] Ctx* guest_exchange_current_ctx(Ctx* c) { return std::exchange(current_ctx, c); }

std::uint64_t guest_call(Ctx& c, GuestAddress address) {
    Ctx* const outer = guest_exchange_current_ctx(&c);
    call_indirect(&c, address);
    guest_exchange_current_ctx(outer);
    return c.x[0];
}

void* game_aligned_alloc(Ctx& c, std::size_t alignment, std::size_t size) {
    return call_guest<void*>(c, image_base + game_library().layout.game_aligned_alloc, alignment,
                             size);
}

void game_free(Ctx& c, void* block) {
    call_guest(c, image_base + game_library().layout.game_free, block);
}

void game_operator_delete(Ctx& c, void* object) {
    call_guest(c, image_base + game_library().layout.game_operator_delete, object);
}

}  // namespace ks::core
