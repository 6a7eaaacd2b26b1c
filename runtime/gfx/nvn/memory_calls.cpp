// Memory pools, buffers and their builders. Their state is in the device's memory registry; the
// game's storage for them is never touched.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using Entry = gfx::nvn_mem_entry;

// Returns a copy, so a change reaches the registry only through memory.set. Builders, pools and
// buffers share this one registry, keyed by the address of the game's object.
Entry entry_of(GuestAddress object) { return device().memory.nvn_pool_entry(object); }

// Defaults are the absence of an entry: the next setter starts from whatever the registry answers
// for an address it has no entry for.
void set_defaults(GuestAddress builder) { device().memory.remove(builder); }

// Reads the entry, changes the named fields and writes the whole entry back, so SetFlags after
// SetStorage keeps the memory and size.
template <auto... field>
void set(GuestAddress builder, fields::ValueOf<field>... values) {
    Entry entry = entry_of(builder);
    fields::set<field...>(entry, values...);
    device().memory.set(builder, entry);
}

template <auto field>
std::uint64_t get(GuestAddress object) {
    return entry_of(object).*field;
}

// Shaders that are linked into the game come in no container.
bool begins_with_loaded_shader(gfx::BufferRange memory) {
    constexpr std::uint64_t smallest_container = 64;
    // The tests that need no access come first, and the size test also covers the four bytes that
    // are read. A pool of 32 bytes is turned down without a look at its memory.
    return !memory.empty() && memory.size >= smallest_container && !in_game_image(memory.address) &&
           memory.bytes().read<std::uint32_t>(0) == gfx::data_section_magic;
}

bool initialize_pool(GuestAddress pool, GuestAddress builder) {
    const Entry built = entry_of(builder);
    // Only these three fields pass from builder to pool. The entry is stored before the renderer
    // is told of the pool, so the registry already knows it by then.
    device().memory.set(pool, {.memory = built.memory, .size = built.size, .flags = built.flags});
    if (begins_with_loaded_shader(built.range()))
        device().renderer().pool_created(built.range());
    return true;
}

bool initialize_buffer(GuestAddress buffer, GuestAddress builder) {
    Entry entry = entry_of(builder);
    // The address is worked out once, here, so the pool must be initialized first: a pool at
    // 0x10000000 and an offset of 0x200 give 0x10000200. The pool and offset stay in the entry for
    // the getters.
    entry.memory = entry_of(entry.pool).memory + entry.offset;
    device().memory.set(buffer, entry);
    return true;
}

// The label and the entry are both keyed by the object's address, which the game may use again for
// another object, so both have to go.
void finalize(GuestAddress object) {
    device().labels.nvn_label_clear(object);
    device().memory.remove(object);
}

void flush_mapped_range(GuestAddress object, std::uint64_t offset, std::uint64_t size) {
    // An object without memory has nothing to flush. The offset counts from the object's own
    // start, so 0x40 in a buffer at 0x10000200 means 0x10000240.
    if (const GuestAddress memory = entry_of(object).memory)
        device().records.nvn_pool_flush_check({memory + offset, size});
}

// The fields in set<...> stand in the order of the game's arguments after the builder; swapping
// two would store them in each other's place without a compile error where their types agree.
// Pools and buffers can share the getters because both are kept as an Entry.
constexpr host_handler_entry rows[] = {
    {"nvnMemoryPoolBuilderSetDefaults", handler<set_defaults>},
    {"nvnMemoryPoolBuilderSetStorage", traced<set<&Entry::memory, &Entry::size>>},
    {"nvnMemoryPoolBuilderSetFlags", handler<set<&Entry::flags>>},
    {"nvnMemoryPoolBuilderGetMemory", handler<get<&Entry::memory>>},
    {"nvnMemoryPoolBuilderGetSize", handler<get<&Entry::size>>},
    {"nvnMemoryPoolBuilderGetFlags", handler<get<&Entry::flags>>},

    {"nvnMemoryPoolInitialize", traced<initialize_pool>},
    {"nvnMemoryPoolFinalize", handler<finalize>},
    {"nvnMemoryPoolMap", traced<get<&Entry::memory>>},
    {"nvnMemoryPoolGetBufferAddress", traced<get<&Entry::memory>>},
    {"nvnMemoryPoolGetSize", traced<get<&Entry::size>>},
    {"nvnMemoryPoolGetFlags", handler<get<&Entry::flags>>},
    {"nvnMemoryPoolFlushMappedRange", handler<flush_mapped_range>},

    {"nvnBufferBuilderSetDefaults", handler<set_defaults>},
    {"nvnBufferBuilderSetStorage", traced<set<&Entry::pool, &Entry::offset, &Entry::size>>},
    {"nvnBufferBuilderGetMemoryPool", handler<get<&Entry::pool>>},
    {"nvnBufferBuilderGetMemoryOffset", handler<get<&Entry::offset>>},
    {"nvnBufferBuilderGetSize", handler<get<&Entry::size>>},

    {"nvnBufferInitialize", traced<initialize_buffer>},
    {"nvnBufferFinalize", handler<finalize>},
    {"nvnBufferMap", traced<get<&Entry::memory>>},
    {"nvnBufferGetAddress", traced<get<&Entry::memory>>},
    {"nvnBufferGetSize", traced<get<&Entry::size>>},
    {"nvnBufferGetMemoryPool", handler<get<&Entry::pool>>},
    {"nvnBufferGetMemoryOffset", handler<get<&Entry::offset>>},
    {"nvnBufferFlushMappedRange", handler<flush_mapped_range>},
};

}  // namespace

const core::HandlerTable memory_calls = rows;

}  // namespace ks::nvn
