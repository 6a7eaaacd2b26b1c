// The few functions that the game's C++ library does not inline: numbers as text, hash table
// sizes, sorting, and the counts of shared pointers.
#include <algorithm>
#include <atomic>
#include <charconv>

#include "core/guest_call.h"
#include "core/registry.h"
#include "os/guest_string.h"
#include "os/handlers.h"

namespace ks::os {
namespace {

// The buffer holds the longest value exactly: for int digits10 is 9, so it has 11 characters, as
// many as -2147483648 needs. There is no terminating zero; the text ends at the pointer that
// to_chars returns.
template <class Integer>
void to_string(Ctx& c, core::IndirectResult<GuestString> result, Integer value) {
    char digits[std::numeric_limits<Integer>::digits10 + 2];
    guest_string_assign(c, *result.object,
                        {digits, std::to_chars(digits, std::end(digits), value).ptr});
}

// Dividing instead of squaring the divisor keeps the bound from overflowing. For 91 it tries 3, 5
// and then 7, which divides it.
bool has_odd_divisor(std::uint64_t number) {
    for (std::uint64_t divisor = 3; divisor <= number / divisor; divisor += 2) {
        if (number % divisor == 0)
            return true;
    }
    return false;
}

// The smallest prime that is not below `least`, so a prime is returned unchanged. From 90 it tries
// 91 (7 * 13), 93 (3 * 31) and 95 (5 * 19), and returns 97.
std::uint64_t next_prime(std::uint64_t least) {
    if (least <= 2)
        return 2;
    std::uint64_t candidate = least | 1;
    while (has_odd_divisor(candidate))
        candidate += 2;
    return candidate;
}

// An empty or reversed range is left alone; std::sort has no defined behaviour for a reversed one.
void sort_ints(int* first, int* last) {
    if (first < last)
        std::sort(first, last);
}

// The control block of a shared pointer. Both counts are one less than the number of owners.
struct SharedWeakCount {
    static constexpr std::int64_t no_owner = -1;

    // Read straight from guest memory, so the order of the members must stay as it is.
    struct Functions {
        GuestAddress destructors[2];
        GuestAddress on_zero_shared;
        GuestAddress get_deleter;
        GuestAddress on_zero_shared_weak;
    };

    const Functions* functions;
    std::atomic<std::int64_t> shared;
    std::atomic<std::int64_t> weak;
};

// A count of 0 means that the caller is the last owner, so the atomic decrement can be skipped.
// With two owners the count is 1: the first release lowers it to 0, the second makes the call. The
// block must not be touched after that.
void release_weak(Ctx& c, SharedWeakCount& block) {
    if (block.weak == 0 || block.weak-- == 0)
        core::call_guest(c, block.functions->on_zero_shared_weak, &block);
}

// Adds an owner only while there still is one. A plain increment could turn -1 into 0 and bring
// back an object whose destruction has begun. A failed exchange reloads `seen`, so the test
// against no_owner is repeated with the current count.
SharedWeakCount* lock_shared(SharedWeakCount& block) {
    for (std::int64_t seen = block.shared; seen != SharedWeakCount::no_owner;) {
        if (block.shared.compare_exchange_weak(seen, seen + 1))
            return &block;
    }
    return nullptr;
}

constexpr host_handler_entry libcxx_handlers[] = {
    {"std::__1::to_string(int)", handler<to_string<int>>},
    {"std::__1::to_string(unsigned int)", handler<to_string<unsigned>>},
    {"std::__1::__next_prime", handler<next_prime>},
    {"std::__1::__sort<std::__1::__less<int, int>&, int*>", handler<sort_ints>},
    {"std::__1::__shared_weak_count::__release_weak", handler<release_weak>},
    {"std::__1::__shared_weak_count::lock", handler<lock_shared>},
    {"std::__1::__shared_weak_count::__get_deleter", returns<0>},
    {"std::__1::__shared_weak_count::~__shared_weak_count", does_nothing},
    {"std::__1::locale::~locale", does_nothing},
};

}  // namespace

void libcxx_install() { core::register_handlers(libcxx_handlers); }

}  // namespace ks::os
