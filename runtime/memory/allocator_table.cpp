/*
 * Finds a guest object's allocator by a linear search over atomic addresses, without a table-wide
 * lock. add and remove take `changing_` and then the record's mutex. find searches first, locks
 * the record it found and compares the address again, as the slot may have changed hands
 * meanwhile.
 */
#include "memory/allocator_table.h"

#include <algorithm>

namespace ks::memory {

std::size_t AllocatorTable::index_of(core::GuestAddress object) const {
    return std::find(objects_.begin(), objects_.end(), object) - objects_.begin();
}

bool AllocatorTable::add(core::GuestAddress object, const StandardAllocator& allocator) {
    const std::lock_guard table_lock(changing_);
    std::size_t index = index_of(object);
    // An object already listed keeps its slot, so initialising it again uses up no second one.
    if (index == capacity)
        index = index_of(vacant);
    if (index == capacity)
        return false;
    const std::lock_guard lock(records_[index].mutex);
    records_[index].allocator = allocator;
    objects_[index] = object;
    return true;
}

void AllocatorTable::remove(core::GuestAddress object) {
    const std::lock_guard table_lock(changing_);
    if (const std::size_t index = index_of(object); index != capacity) {
        const std::lock_guard lock(records_[index].mutex);
        objects_[index] = vacant;
    }
}

std::optional<AllocatorTable::Locked> AllocatorTable::find(core::GuestAddress object) {
    const std::size_t index = index_of(object);
    if (object == vacant || index == capacity)
        return std::nullopt;
    std::unique_lock lock(records_[index].mutex);
    if (objects_[index] != object)  // removed while we waited
        return std::nullopt;
    return Locked(*records_[index].allocator, std::move(lock));
}

}  // namespace ks::memory
