#include "os/thread_storage.h"

#include <bit>

#include "core/exit.h"
#include "core/guest_call.h"
#include "os/handlers.h"
#include "os/tls_slots.h"

namespace ks::os {
namespace {

constinit TlsSlots tls_slots;
constinit thread_local TlsSlots::Values tls_values{};

ResultCode allocate_slot(Ctx& c, std::uint32_t& slot, GuestAddress destructor) {
    const auto allocated = tls_slots.allocate(destructor);
    if (!allocated) {
        core::guest_trap("nn::os::AllocateTlsSlot: all 64 slots are in use (the console has 32)",
                         core::guest_caller(c));
    }
    slot = *allocated;
    return ResultCode::success;
}

void free_slot(std::uint32_t slot) { tls_slots.free(slot); }

std::uint64_t get_value(std::uint32_t slot) { return tls_slots.get(tls_values, slot); }

void set_value(std::uint32_t slot, std::uint64_t value) { tls_slots.set(tls_values, slot, value); }

// The game's thread_local variables as its image holds them.
struct TlsImage {
    ByteView initialised;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // from the thread pointer
};

// Set on the main thread, before the game starts others.
constinit TlsImage main_tls_image;

// The module describes itself with addresses; its alignment is the distance between two of them.
int nnmusl_init_dso(Ctx& c, GuestAddress alignment_from, GuestAddress, GuestAddress start,
                    GuestAddress initialised_end, GuestAddress alignment_to, GuestAddress,
                    GuestAddress, GuestAddress end) {
    if (start == initialised_end && start == end) {
        core::console_write("nnmusl: main has no TLS block\n");
        return 1;
    }

    // AArch64 keeps two words at the thread pointer; the host's own words come after the image.
    constexpr std::uint64_t control_block_size = 16;
    constexpr std::uint64_t room = core::thread_block_errno;
    const std::uint64_t alignment = alignment_to - alignment_from;
    const std::uint64_t offset = std::max(control_block_size, alignment);
    if (!std::has_single_bit(alignment) || initialised_end < start || end < initialised_end ||
        offset > room || end - start > room - offset)
        core::guest_trap("__nnmusl_init_dso: unexpected TLS layout", start);

    main_tls_image = {
        .initialised = {core::guest_pointer<std::uint8_t>(start), initialised_end - start},
        .size = end - start,
        .offset = offset};
    core::buffered_printf(
        "nnmusl: main's TLS block: %llu bytes (%llu initialised) at thread pointer + %llu (main "
        "thread block %llx)\n",
        end - start, initialised_end - start, offset, c.tpidr);
    guest_tls_init(c.tpidr);
    return 1;
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::AllocateTlsSlot", handler<allocate_slot>},
    {"nn::os::SdkAllocateTlsSlot", handler<allocate_slot>},
    {"nn::os::FreeTlsSlot", handler<free_slot>},
    {"nn::os::GetTlsValue", handler<get_value>},
    {"nn::os::SetTlsValue", handler<set_value>},
    {"__nnmusl_init_dso", handler<nnmusl_init_dso>},
    {"__errno_location", handler<core::guest_errno>},
};

}  // namespace

void guest_tls_init(GuestAddress block) {
    if (block == 0)
        return;
    auto* copy = core::guest_pointer<std::uint8_t>(block + main_tls_image.offset);
    std::fill_n(copy, main_tls_image.size, 0);
    std::ranges::copy(main_tls_image.initialised, copy);
}

void run_tls_destructors(Ctx& c) {
    for (std::uint32_t slot = 0; slot < TlsSlots::count; ++slot) {
        // In this order, a slot that is allocated anew meanwhile has no value to destroy.
        const GuestAddress destructor = tls_slots.destructor(slot);
        const std::uint64_t value = get_value(slot);
        set_value(slot, 0);
        if (value != 0 && destructor != 0)
            core::call_guest(c, destructor, value);
    }
}

core::HandlerTable thread_storage_handlers() { return handlers; }

}  // namespace ks::os
