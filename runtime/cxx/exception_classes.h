// The standard library's exception classes, which the game imports from the host.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/guest.h"
#include "cxx/rtti.h"

namespace ks::cxx {

constexpr std::size_t what_slot = 2;

// The text of an exception, which its copies share. Objects point to the characters that follow.
struct ref_string {
    std::uint64_t length;
    std::uint64_t capacity;
    std::int32_t other_owners;

    static ref_string& of(const char* text) {
        return reinterpret_cast<ref_string*>(const_cast<char*>(text))[-1];
    }
};

// A logic_error, a runtime_error, or the start of a class derived from one.
struct TextError {
    VirtualTable table;
    const char* text;
};

// An error_code or error_condition.
struct ErrorCode {
    std::int32_t value;
    core::GuestAddress category;

    bool operator==(const ErrorCode&) const = default;
};

const TypeInfo* exception_type();

// These leave by longjmp, as nncxxrt_throw does.
[[noreturn]] void nncxxrt_throw_ios_failure(Ctx& c, std::string_view where);
[[noreturn]] void nncxxrt_throw_future_error(Ctx& c, ErrorCode code, std::string_view text);

// The game's own operator delete.
void nncxxrt_operator_delete(Ctx& c, void* object);

}  // namespace ks::cxx
