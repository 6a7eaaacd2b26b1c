// Sorting, a hash table, and a walk through linked nodes.
#include <algorithm>

#include "kernel.h"

namespace {

// Three memory-bound kernels work on data that prepare_containers fills, so it has to run before
// them. The same random keys are sorted, counted in an open-addressed table and used as the
// weights of the linked nodes.
constexpr uint32_t key_count = 1 << 16;
uint32_t keys[key_count];

struct Node {
    Node* next;
    uint32_t weight;
};
constexpr uint32_t node_count = 1 << 14;
Node nodes[node_count];

class CountingTable {
public:
    void clear() { std::fill_n(slots_, slot_count, Slot{}); }

    uint32_t& count_of(uint32_t key) {
        // The product wraps at 32 bits, and the shift by 15 keeps its top 17, exactly enough to
        // index the 1 << 17 slots.
        uint32_t index = key * 0x9E3779B1 >> 15;
        // A count of 0 marks a free slot, so the caller must raise the count it gets or the key is
        // not kept. At most 65,536 distinct keys enter 131,072 slots, so a free one always ends
        // the search.
        while (slots_[index].count != 0 && slots_[index].key != key)
            index = (index + 1) % slot_count;
        slots_[index].key = key;
        return slots_[index].count;
    }

private:
    static constexpr uint32_t slot_count = 1 << 17;
    struct Slot {
        uint32_t key, count;
    } slots_[slot_count];
};

}  // namespace

void prepare_containers() {
    Random random;
    for (uint32_t& key : keys)
        key = random.next();
    // Swapping only with earlier nodes leaves one cycle through all of them.
    for (uint32_t i = 0; i < node_count; ++i) {
        nodes[i] = {&nodes[i], keys[i]};
        if (i != 0)
            std::swap(nodes[i].next, nodes[random.next() % i].next);
    }
}

uint64_t sorting() {
    static uint32_t sorted[key_count];
    // Sorting a copy leaves the keys unsorted for the other kernels and for another call.
    std::copy_n(keys, key_count, sorted);
    std::sort(sorted, sorted + key_count);
    return mix(sorted[1], sorted[key_count / 2]);
}

uint64_t hash_table() {
    static CountingTable table;
    uint64_t checksum = 0;
    table.clear();
    for (int pass = 0; pass < 12; ++pass) {
        for (const uint32_t key : keys)
            checksum += ++table.count_of(key % 100'003);
    }
    return checksum;
}

uint64_t pointer_chasing() {
    uint64_t total = 0;
    const Node* node = nodes;
    for (int step = 0; step < 1'500'000; ++step, node = node->next)
        total += node->weight;
    return total;
}
