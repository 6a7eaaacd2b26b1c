// Host records found by the guest address of the object they stand for.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/guest.h"

namespace ks::os {

// Every lock and wait of the game passes through here, so it takes no lock: records are only ever
// put in front of their chain, and never removed. A later object at the same address finds the
// record of the earlier one.
template <class T>
class ObjectTable {
public:
    // Null when nothing has asked for that address yet.
    T* existing(core::GuestAddress key) const {
        return search(buckets_[bucket_of(key)].load(std::memory_order_acquire), key);
    }

    T& find(core::GuestAddress key) {
        T* record = existing(key);
        return record ? *record : insert(key);
    }

private:
    static constexpr std::size_t cache_line = 64;

    // Aligned, so that threads on different objects never share a cache line.
    struct alignas(std::max(cache_line, alignof(T))) Node {
        core::GuestAddress key;
        Node* next;
        T record{};
    };

    static std::uint16_t bucket_of(core::GuestAddress key) {
        constexpr std::uint32_t spread = 31153;
        return (static_cast<std::uint32_t>(key) >> 3) * spread;
    }

    static T* search(Node* node, core::GuestAddress key) {
        while (node && node->key != key)
            node = node->next;
        return node ? &node->record : nullptr;
    }

    [[gnu::noinline]] T& insert(core::GuestAddress key) {
        std::atomic<Node*>& head = buckets_[bucket_of(key)];
        std::unique_ptr<Node> node(new Node{.key = key, .next = head.load()});
        do {
            if (T* inserted_meanwhile = search(node->next, key))
                return *inserted_meanwhile;
        } while (!head.compare_exchange_weak(node->next, node.get()));
        return node.release()->record;
    }

    std::array<std::atomic<Node*>, 1 << 16> buckets_{};
};

// The process's one table for each kind of record.
template <class T>
ObjectTable<T>& os_objects() {
    static constinit ObjectTable<T> table;
    return table;
}

// The record of that kind for a guest object, made on first use: os_object_find<Mutex>(address).
template <class T>
T& os_object_find(core::GuestAddress object) {
    return os_objects<T>().find(object);
}

}  // namespace ks::os
