#include "libc/libc.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/guest_call.h"
#include "core/registry.h"
#include "libc/format_handlers.h"

namespace ks::libc {
namespace {

using core::GuestAddress;
using core::handler;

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

// The comparator travels as an argument: it may sort too, or come back on another thread.
void sort(Ctx& c, void* base, std::size_t count, std::size_t size, GuestAddress compare) {
    struct Comparator {
        Ctx& c;
        GuestAddress function;
    } comparator{c, compare};
    const auto call = [](const void* left, const void* right, void* argument) {
        const auto& [c, function] = *static_cast<Comparator*>(argument);
        return core::call_guest<int>(c, function, left, right);
    };
    if (count > 1)
        qsort_r(base, count, size, call, &comparator);
}

template <int classify(int)>
bool is_in_class(unsigned character) {
    return character <= UCHAR_MAX && classify(static_cast<int>(character)) != 0;
}

const char* find_any(const char* text, const char* letters) { return std::strpbrk(text, letters); }

// The game frees the copy with its own free.
void* duplicate(Ctx& c, const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    void* const copy = core::game_aligned_alloc(c, alignof(std::max_align_t), size);
    return copy ? std::memcpy(copy, text, size) : nullptr;
}

const char* error_text() { return "error"; }

// Threads that draw at once may get the same number, as on the console.
int random_number() {
    constexpr std::uint64_t mmix_multiplier = 6364136223846793005;
    constexpr unsigned dropped_bits = 33;
    static std::atomic<std::uint64_t> state;
    const std::uint64_t next = state.load(std::memory_order_relaxed) * mmix_multiplier + 1;
    state.store(next, std::memory_order_relaxed);
    return static_cast<int>(next >> dropped_bits);
}

double power_of_two(double exponent) { return std::exp2(exponent); }

constexpr core::host_handler_entry guest_libc_handlers[] = {
    {"bsearch", handler<search>},
    {"qsort", handler<sort>},

    {"atoi", handler<std::atoi>},
    {"atol", handler<std::atoll>},
    {"atof", handler<std::atof>},
    {"strtoul", handler<std::strtoull>},
    {"strtoull", handler<std::strtoull>},
    {"strtof", handler<std::strtof>},

    {"tolower", handler<::tolower>},
    {"toupper", handler<::toupper>},
    {"isprint", handler<is_in_class<::isprint>>},
    {"isalnum", handler<is_in_class<::isalnum>>},
    {"isspace", handler<is_in_class<::isspace>>},
    {"isxdigit", handler<is_in_class<::isxdigit>>},

    {"strcasecmp", handler<strcasecmp>},
    {"strncasecmp", handler<strncasecmp>},
    {"strncat", handler<std::strncat>},
    {"strspn", handler<std::strspn>},
    {"strcspn", handler<std::strcspn>},
    {"strpbrk", handler<find_any>},
    {"strdup", handler<duplicate>},
    {"strerror", handler<error_text>},

    {"rand", handler<random_number>},
    {"time", handler<std::time>},
    {"getenv", core::returns<0>},
    {"exp2", handler<power_of_two>},
    {"modff", handler<modff>},
};

}  // namespace

void guest_libc_install() {
    core::register_handlers(format_handlers());
    core::register_handlers(guest_libc_handlers);
}

}  // namespace ks::libc
