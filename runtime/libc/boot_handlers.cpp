#include "libc/boot_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/exit.h"
#include "core/guest_call.h"
#include "core/registry.h"

namespace ks::libc {
namespace {

using core::handler;

constexpr std::size_t least_alignment = 16;

// The game frees both with its own free or operator delete, which know only the game's heap.
void* memalign(Ctx& c, std::size_t alignment, std::size_t size) {
    return core::game_aligned_alloc(c, std::max(alignment, least_alignment),
                                    std::max<std::size_t>(size, 1));
}

void* new_nothrow(Ctx& c, std::size_t size) {
    return core::game_aligned_alloc(c, least_alignment, std::max<std::size_t>(size, 1));
}

void guest_abort(Ctx& c) { core::guest_trap("guest called abort()", core::guest_caller(c)); }

// The guest's wide characters have 32 bits and its long has 64, whatever the host's have.
std::size_t wide_length(const char32_t* text) { return std::u32string_view(text).size(); }

char32_t* wide_copy(char32_t* to, const char32_t* from) {
    std::copy_n(from, wide_length(from) + 1, to);
    return to;
}

int wide_compare(const char32_t* a, const char32_t* b) {
    return std::clamp(std::u32string_view(a).compare(b), -1, 1);
}

std::int64_t read_integer(const char* text, char** end, int base) {
    return std::strtoll(text, end, base);
}

// C++ libraries differ in the overloads of the searches that they declare (the one for Windows has
// no const ones), so the guest's are plain functions that any of them serves.
const void* find_byte(const void* bytes, int value, std::size_t size) {
    return std::memchr(bytes, value, size);
}
const char* find_character(const char* text, int character) { return std::strchr(text, character); }
const char* find_last_character(const char* text, int character) {
    return std::strrchr(text, character);
}
const char* find_text(const char* text, const char* part) { return std::strstr(text, part); }

// These choose among the overloads that C++ gives a name.
template <double function(double)>
constexpr core::Handler unary = handler<function>;
template <double function(double, double)>
constexpr core::Handler binary = handler<function>;

constexpr core::host_handler_entry boot_libc_handlers[] = {
    {"memalign", handler<memalign>},
    {"_ZnwmRKSt9nothrow_t", handler<new_nothrow>},
    {"abort", handler<guest_abort>},

    {"memcpy", handler<std::memcpy>},
    {"memmove", handler<std::memmove>},
    {"memset", handler<std::memset>},
    {"memcmp", handler<std::memcmp>},
    {"memchr", handler<find_byte>},
    {"strlen", handler<std::strlen>},
    {"strnlen", handler<strnlen>},
    {"strcmp", handler<std::strcmp>},
    {"strncmp", handler<std::strncmp>},
    {"strcpy", handler<std::strcpy>},
    {"strncpy", handler<std::strncpy>},
    {"strcat", handler<std::strcat>},
    {"strchr", handler<find_character>},
    {"strrchr", handler<find_last_character>},
    {"strstr", handler<find_text>},
    {"strtol", handler<read_integer>},
    {"strtoll", handler<read_integer>},
    {"wcslen", handler<wide_length>},
    {"wcscpy", handler<wide_copy>},
    {"wcscmp", handler<wide_compare>},

    {"sinf", handler<sinf>},
    {"cosf", handler<cosf>},
    {"tanf", handler<tanf>},
    {"asinf", handler<asinf>},
    {"acosf", handler<acosf>},
    {"atanf", handler<atanf>},
    {"sinhf", handler<sinhf>},
    {"coshf", handler<coshf>},
    {"asinhf", handler<asinhf>},
    {"acoshf", handler<acoshf>},
    {"expf", handler<expf>},
    {"exp2f", handler<exp2f>},
    {"logf", handler<logf>},
    {"log2f", handler<log2f>},
    {"log10f", handler<log10f>},
    {"sqrtf", handler<sqrtf>},
    {"atan2f", handler<atan2f>},
    {"powf", handler<powf>},
    {"fmodf", handler<fmodf>},

    {"sin", unary<std::sin>},
    {"cos", unary<std::cos>},
    {"tan", unary<std::tan>},
    {"exp", unary<std::exp>},
    {"log", unary<std::log>},
    {"log2", unary<std::log2>},
    {"log10", unary<std::log10>},
    {"sqrt", unary<std::sqrt>},
    {"pow", binary<std::pow>},
    {"fmod", binary<std::fmod>},
    {"atan2", binary<std::atan2>},
};

}  // namespace

void boot_libc_install() { core::register_handlers(boot_libc_handlers); }

}  // namespace ks::libc
