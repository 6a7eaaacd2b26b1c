// The game's stream objects, as its C++ library lays them out. Whatever takes a context here may
// call the game's virtual functions, and so may leave by longjmp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cxx/facets.h"
#include "cxx/rtti.h"

namespace ks::cxx {

constexpr int end_of_file = -1;

struct Streambuf {
    enum Slot { sync = 6, underflow = 9, uflow = 10, overflow = 13 };

    struct Area {
        char* begin;
        char* next;
        char* end;

        std::int64_t available() const { return end - next; }
    };

    VirtualTable table;
    Locale locale;
    Area get{}, put{};
};

// Returns how much of `text` the buffer took.
std::int64_t streambuf_write(Ctx& c, Streambuf& buffer, std::string_view text);

struct IosBase {
    enum Flag : std::uint32_t {
        dec = 0x2,
        hex = 0x8,
        internal = 0x10,
        left = 0x20,
        oct = 0x40,
        showbase = 0x200,
        showpos = 0x800,
        skipws = 0x1000,
        unitbuf = 0x2000,
        uppercase = 0x4000,
    };
    enum State : std::uint32_t { goodbit = 0, badbit = 1, failbit = 4 };

    struct Array {
        void* elements;
        std::uint64_t size, capacity;
    };

    VirtualTable table;
    std::uint32_t flags = skipws | dec;
    std::int64_t precision = 6;
    std::int64_t width;
    std::uint32_t state;
    std::uint32_t exceptions;
    Streambuf* buffer;
    Locale locale;
    core::GuestAddress* callbacks;
    std::int32_t* callback_indices;
    std::uint64_t callback_count, callback_capacity;
    Array words, pointers;
};
static_assert(sizeof(IosBase) == 136);

struct BasicIos : IosBase {
    void* tied_stream;
    std::int32_t fill;
};

// The word of a stream's table that holds the distance to its BasicIos, and the word of that
// one's table that holds the distance back.
inline std::int64_t distance_to_other_part(VirtualTable table) {
    return static_cast<std::int64_t>(table[-3]);
}

// An ostream or istream.
struct Stream {
    VirtualTable table;

    BasicIos& ios() const {
        return *core::guest_pointer<BasicIos>(core::guest_address(this) +
                                              distance_to_other_part(table));
    }
};

// An integer as operator<< writes it.
class IntegerField {
public:
    IntegerField(const BasicIos& format, std::uint64_t value, bool is_signed);

    std::string_view text() const { return {characters_, length_}; }

private:
    static constexpr std::int64_t max_width = 159;

    char characters_[max_width];
    std::size_t length_;
};

}  // namespace ks::cxx
