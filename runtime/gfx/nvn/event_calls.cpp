// Events: 32-bit values in a memory pool, which both the game and its commands change.
#include "gfx/nvn/event.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

// Answers two values at once: the pool as the result and the offset through the pointer.
GuestAddress get_storage(const EventBuilder& builder, std::uint64_t* offset) {
    write_out(offset, builder.offset);
    return builder.pool;
}

bool initialize(Event& event, const EventBuilder& builder) {
    const gfx::BufferRange pool = device().memory.nvn_pool_get(builder.pool);
    // All four bytes must lie inside the pool: with 4096 bytes, 4092 is the last offset that fits.
    // On failure the event still keeps its builder, so the storage getters work, but its value
    // address is 0.
    const bool fits = !pool.empty() && pool.bytes().holds(builder.offset, sizeof(std::uint32_t));
    event = {builder, fits ? pool.address + builder.offset : 0};
    return fits;
}

// The storage fields stay readable. The zero address makes later reads answer 0 and later signals
// do nothing.
void finalize(Event& event) { event.value = 0; }

std::uint32_t get_value(const Event& event) {
    // Loaded from the pool on each call, because recorded commands change the value as well.
    return event.value != 0 ? gfx::event_value(event.value).load() : 0;
}

void signal(const Event& event, std::uint32_t mode, std::uint32_t value) {
    if (event.value != 0)
        gfx::signal_event(event.value, mode, value);
}

// An event begins with its builder.
constexpr host_handler_entry rows[] = {
    {"nvnEventBuilderSetDefaults", sets_defaults<EventBuilder>},
    {"nvnEventBuilderSetStorage", sets<&EventBuilder::pool, &EventBuilder::offset>},
    {"nvnEventBuilderGetStorage", handler<get_storage>},
    {"nvnEventBuilderGetMemoryPool", gets<&EventBuilder::pool>},
    {"nvnEventBuilderGetMemoryOffset", gets<&EventBuilder::offset>},
    {"nvnEventInitialize", handler<initialize>},
    {"nvnEventFinalize", handler<finalize>},
    {"nvnEventGetMemoryPool", gets<&EventBuilder::pool>},
    {"nvnEventGetMemoryOffset", gets<&EventBuilder::offset>},
    {"nvnEventGetValue", handler<get_value>},
    {"nvnEventSignal", handler<signal>},
};

}  // namespace

const core::HandlerTable event_calls = rows;

}  // namespace ks::nvn
