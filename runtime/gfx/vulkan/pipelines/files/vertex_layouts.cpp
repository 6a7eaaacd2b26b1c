/*
 * Gives each distinct vertex layout a number through a hash table over an array, and keeps the
 * file in the same order. load() fills the table from the file; after that number() answers from
 * the thread's last layout or, under the lock, through find_or_enter, and appends what is new.
 * layout() reads the array without the lock.
 */
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"

#include <utility>

#include "base/fnv.h"
#include "gfx/vulkan/stages/files/record_file.h"

namespace ks::gfx::vk {

VertexLayout for_locations(const VertexLayout& all, std::uint32_t locations) {
    VertexLayout layout;
    layout.binding_count = all.binding_count;
    layout.bindings = all.bindings;
    // Kept attributes are packed to the front and the rest stay zero: with locations 0, 1 and 2
    // and a mask of 5, those of 0 and 2 remain, as entries 0 and 1. The range test comes first
    // because it also bounds the shift.
    for (std::uint32_t i = 0; i < all.attribute_count; ++i)
        if (const VertexLayout::Attribute& attribute = all.attributes[i];
            attribute.location < VertexLayout::most_attributes &&
            (locations >> attribute.location & 1))
            layout.attributes[layout.attribute_count++] = attribute;
    return layout;
}

namespace {

std::atomic<std::uint64_t> tables_made = 0;

struct LastLayout {
    std::uint64_t table = 0;
    std::uint32_t number = 0;
    VertexLayout layout;
};
thread_local LastLayout last_layout;

}  // namespace

// Identities start at 1, so a thread's fresh LastLayout, with table 0, matches no table.
VertexLayoutTable::VertexLayoutTable(Path file)
    : file_(std::move(file)),
      identity_(tables_made.fetch_add(1, std::memory_order_relaxed) + 1),
      slots_(std::make_unique<std::array<std::uint32_t, slot_count>>()),
      layouts_(std::make_unique<std::array<VertexLayout, most_layouts>>()) {}

const VertexLayout* VertexLayoutTable::layout(std::uint32_t number) const {
    if (number == 0 || number > count())
        return nullptr;
    return &(*layouts_)[number - 1];
}

std::uint32_t VertexLayoutTable::find_or_enter(const VertexLayout& layout, bool& entered) {
    entered = false;
    std::size_t slot = fnv1a(record_bytes(layout)) % slot_count;
    // Linear probing ends at an empty slot, and there is always one: at most 16384 of the 32768
    // slots are filled.
    for (;; slot = (slot + 1) % slot_count) {
        const std::uint32_t number = (*slots_)[slot];
        if (number == 0)
            break;
        if ((*layouts_)[number - 1] == layout)
            return number;
    }
    const std::uint32_t count = count_.load(std::memory_order_relaxed);
    if (count == most_layouts)
        return 0;
    (*layouts_)[count] = layout;
    // The release store pairs with the acquire in count(): a reader that sees the new count also
    // sees the finished layout.
    count_.store(count + 1, std::memory_order_release);
    (*slots_)[slot] = count + 1;
    entered = true;
    return count + 1;
}

std::uint32_t VertexLayoutTable::number(const VertexLayout& layout) {
    LastLayout& last = last_layout;
    if (last.table == identity_ && last.layout == layout)
        return last.number;
    std::uint32_t number = 0;
    {
        std::lock_guard hold(lock_);
        bool entered = false;
        number = find_or_enter(layout, entered);
        lookups_.fetch_add(1, std::memory_order_relaxed);
        if (entered) {
            entered_.fetch_add(1, std::memory_order_relaxed);
            append_record_to(file_, record_bytes(VertexLayoutFileRecord{.layout = layout}));
        }
    }
    // A full table is asked again, so that each draw past the limit is refused and reported.
    if (number != 0)
        last = {identity_, number, layout};
    return number;
}

VertexLayoutTable::Loaded VertexLayoutTable::load() {
    std::lock_guard hold(lock_);
    const Result<Bytes> file = read_file(file_);
    if (!file)
        return {};
    // A layout's number is its record's position in the file, so reading stops at the first bad or
    // repeated record; skipping it would shift the numbers of all that follow.
    const ByteView bytes(*file);
    constexpr std::size_t size = sizeof(VertexLayoutFileRecord);
    std::size_t at = 0;
    for (; at + size <= bytes.size(); at += size) {
        const auto record = ks::load<VertexLayoutFileRecord>(bytes.data() + at);
        if (record.magic != vertex_layout_magic || !record.layout.sound())
            break;
        bool entered = false;
        if (find_or_enter(record.layout, entered) == 0 || !entered)
            break;
    }
    // Of 1000 bytes with two good records, at ends at 808 and the file is rewritten with those 808
    // bytes, so that the next append gets the position that matches its number.
    Loaded loaded{.layouts = count(), .damaged = at != bytes.size()};
    if (loaded.damaged)
        (void)replace_file(file_, bytes.first(at));
    return loaded;
}

}  // namespace ks::gfx::vk
