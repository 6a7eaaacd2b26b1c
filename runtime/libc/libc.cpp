/*
 * Gathers the guest's small C library functions in one table and registers it with the format and
 * sort tables. Many entries bind the host's function directly; the wrappers here handle argument
 * ranges, overloads, guest memory and the random sequence.
 */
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
#include "libc/sort.h"

namespace ks::libc {
namespace {

using core::handler;

template <int classify(int)>
bool is_in_class(unsigned character) {
    // The host's functions are defined for 0 to 255 and EOF; a guest's -1 arrives as 4294967295
    // and is in no class.
    return character <= UCHAR_MAX && classify(static_cast<int>(character)) != 0;
}

// std::strpbrk is overloaded, so its bare name does not settle which function is meant; this has
// one signature.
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
    // Starting from 0, the state becomes 1, which gives the number 0; the next state gives
    // 740882966. The multiplication wraps at 64 bits, and the shift leaves 31, so the result is
    // not negative.
    const std::uint64_t next = state.load(std::memory_order_relaxed) * mmix_multiplier + 1;
    state.store(next, std::memory_order_relaxed);
    return static_cast<int>(next >> dropped_bits);
}

double power_of_two(double exponent) { return std::exp2(exponent); }

// The guest's long has 64 bits and a host's may have 32, so atol and strtoul take the long long
// functions.
constexpr core::host_handler_entry guest_libc_handlers[] = {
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
    core::register_handlers(sort_handlers());
    core::register_handlers(guest_libc_handlers);
}

}  // namespace ks::libc
