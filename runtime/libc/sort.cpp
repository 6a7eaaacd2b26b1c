#include "libc/sort.h"

#include <algorithm>

#include "core/guest_call.h"

namespace ks::libc {
namespace {

using core::GuestAddress;

// A stable merge sort that needs no memory, unlike the host's qsort, because a comparator that
// throws never comes back to free any. However the comparator answers or leaves, the array holds
// each of its elements once.
class Sorter {
public:
    Sorter(Ctx& c, std::uint8_t* base, std::size_t size, GuestAddress compare)
        : c_(c), base_(base), size_(size), compare_(compare) {}

    void sort(std::size_t first, std::size_t end) const {
        if (end - first < 2)
            return;
        const std::size_t middle = first + (end - first) / 2;
        sort(first, middle);
        sort(middle, end);
        if (is_above(middle - 1, middle))
            merge(first, middle, end);
    }

private:
    // Moves the left run's median to its final place, which leaves a smaller merge on either side.
    void merge(std::size_t first, std::size_t middle, std::size_t end) const {
        if (first == middle || middle == end)
            return;
        const std::size_t median = first + (middle - first) / 2;
        const std::size_t cut = first_not_below(median, middle, end);
        std::rotate(at(median), at(middle), at(cut));
        const std::size_t placed = median + (cut - middle);
        merge(first, median, placed);
        merge(placed + 1, cut, end);
    }

    std::size_t first_not_below(std::size_t element, std::size_t low, std::size_t high) const {
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (is_above(element, middle))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

    bool is_above(std::size_t a, std::size_t b) const {
        return core::call_guest<int>(c_, compare_, at(a), at(b)) > 0;
    }

    std::uint8_t* at(std::size_t index) const { return base_ + index * size_; }

    Ctx& c_;
    std::uint8_t* base_;
    std::size_t size_;
    GuestAddress compare_;
};

void sort(Ctx& c, std::uint8_t* base, std::size_t count, std::size_t size, GuestAddress compare) {
    Sorter(c, base, size, compare).sort(0, count);
}

// Of equal elements the game gets the first one probed, so the probes are not left to the host.
GuestAddress search(Ctx& c, GuestAddress key, GuestAddress base, std::size_t count,
                    std::size_t size, GuestAddress compare) {
    std::size_t low = 0, high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const GuestAddress element = base + middle * size;
        const int order = core::call_guest<int>(c, compare, key, element);
        if (order == 0)
            return element;
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return 0;
}

constexpr core::host_handler_entry handlers[] = {
    {"bsearch", core::handler<search>},
    {"qsort", core::handler<sort>},
};

}  // namespace

core::HandlerTable sort_handlers() { return handlers; }

}  // namespace ks::libc
