// The members of std::streambuf that the game's own buffers inherit.
#include <algorithm>

#include "core/guest_call.h"
#include "cxx/handlers.h"
#include "cxx/streams.h"

namespace ks::cxx {
namespace {

using core::call_guest;
using core::handler;

// Sets every member but the table to its default, so the table already in the object survives.
void construct(Streambuf& self) { self = {.table = self.table}; }

// Returns fewer than `count` characters if the source ends first, and 0 for a count of 0 or less.
std::int64_t xsgetn(Ctx& c, Streambuf& self, char* to, std::int64_t count) {
    std::int64_t got = 0;
    while (got < count) {
        if (const std::int64_t run = std::min(self.get.available(), count - got); run > 0) {
            std::memmove(to + got, self.get.next, run);
            self.get.next += run;
            got += run;
            continue;
        }
        // With the get area empty, the buffer's own uflow, perhaps overridden, supplies one
        // character and may refill the area for the next round. It has consumed that character
        // itself, so just `got` moves here.
        const int character = call_guest<int>(c, self.table[Streambuf::uflow], &self);
        if (character == end_of_file)
            break;
        to[got++] = static_cast<char>(character);
    }
    return got;
}

std::uint32_t uflow(Ctx& c, Streambuf& self) {
    if (call_guest<int>(c, self.table[Streambuf::underflow], &self) == end_of_file)
        return end_of_file;
    // underflow() leaves the character in the get area, so it is stepped over here. The cast makes
    // a byte of 0xFF 255, not a negative number that could pass for end_of_file.
    return static_cast<std::uint8_t>(*self.get.next++);
}

std::int64_t xsputn(Ctx& c, Streambuf& self, const char* text, std::int64_t count) {
    if (count <= 0)
        return 0;
    const auto size = static_cast<std::size_t>(count);
    // Text that fits is written without a call to overflow(), so it needs no copy.
    if (count <= self.put.available())
        return streambuf_write(c, self, {text, size});

    // The text may lie in the buffer that overflow() is about to replace. The copy can have no
    // owner with a destructor, so it is lost if overflow() throws.
    char* const copy = new char[size];
    std::memcpy(copy, text, size);
    const std::int64_t written = streambuf_write(c, self, {copy, size});
    delete[] copy;
    return written;
}

constexpr core::host_handler_entry handlers[] = {
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEEC2Ev", handler<construct>},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE4syncEv", core::returns<0>},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE5imbueERKNS_6localeE", core::does_nothing},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE6setbufEPcl", core::does_nothing},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE9showmanycEv", core::returns<0>},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE6xsgetnEPcl", handler<xsgetn>},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE5uflowEv", handler<uflow>},
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEE6xsputnEPKcl", handler<xsputn>},
};

}  // namespace

// Returns how much was taken, which is less than the text if overflow() refuses. With 4 places
// free and 10 characters, 4 are copied, overflow() takes the fifth, and the rest goes into
// whatever room it made.
std::int64_t streambuf_write(Ctx& c, Streambuf& buffer, std::string_view text) {
    std::int64_t put = 0;
    while (put < std::ssize(text)) {
        if (const auto run = std::min(buffer.put.available(), std::ssize(text) - put); run > 0) {
            std::memmove(buffer.put.next, text.data() + put, run);
            buffer.put.next += run;
            put += run;
            continue;
        }
        const int character = static_cast<std::uint8_t>(text[put]);
        if (call_guest<int>(c, buffer.table[Streambuf::overflow], &buffer, character) ==
            end_of_file)
            break;
        ++put;
    }
    return put;
}

core::HandlerTable streambuf_handlers() { return handlers; }

}  // namespace ks::cxx
