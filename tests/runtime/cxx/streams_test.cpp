/*
 * Runs the guest's output and input stream functions against a stream buffer whose virtual
 * functions belong to the test. Text goes from the stream into a four-character area and, when
 * that is full, through the overflow function into a string, which the tests take and compare. The
 * buffer can be told to fail after a number of characters, and its second sync fails, so the error
 * paths are reached too. The functions are called by mangled names put together from two class
 * names, or through the objects' virtual tables.
 */
#include "cxx/streams.h"

#include <gmock/gmock.h>

#include <sstream>

#include "tests/runtime/cxx/cxx_guest.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using test::guest_function;

const std::string ostream = "NSt3__113basic_ostreamIcNS_11char_traitsIcEEE";
const std::string streambuf = "NSt3__115basic_streambufIcNS_11char_traitsIcEEE";

// The two parts lie one after the other and have a virtual table each, so a call may start from
// either of them.
struct Ostream {
    Stream stream;
    BasicIos ios;
};

// An ostream over a buffer of the game's that has room for four characters at a time.
class Streams : public testing::Test {
protected:
    Streams() {
        table[Streambuf::sync] = guest_function([&](Ctx& c) { c.x[0] = ++syncs == 2 ? -1 : 0; });
        // The character that found no room comes in x[1]. It is written after the area has been
        // emptied, which keeps the order. The limit is checked afterwards, so a failing call has
        // still written its characters.
        table[Streambuf::overflow] = guest_function([&](Ctx& c) {
            flush();
            written += static_cast<char>(c.x[1]);
            c.x[0] = written.size() > limit ? end_of_file : 0;
        });
        guest.call("_Z" + streambuf + "C2Ev", &buffer);
        // Set after the constructor call, so that the constructor cannot undo it.
        buffer.put = {area, area, std::end(area)};
        construct(out);
    }

    void construct(Ostream& object) {
        const auto* words = static_cast<VirtualTable>(provided_import("_ZTV" + ostream + "E"));
        // Three head words come before the first part's functions at 3 and 4. Words 5 to 7 are the
        // second part's head, so its functions start at 8. Slot 1 of either part is the deleting
        // destructor.
        object.stream.table = &words[3];
        object.ios.table = &words[8];
        guest.call("_ZNSt3__18ios_base4initEPv", &object.ios, &buffer);
    }

    void flush() {
        written.append(area, std::exchange(buffer.put.next, area));
        // Overwriting the area exposes code that still reads from it after an overflow.
        std::ranges::fill(area, '#');
    }

    std::string take() {
        flush();
        return std::exchange(written, "");
    }

    void put(int value) { guest.call("_Z" + ostream + "lsEi", &out, value); }
    // The guest's unsigned long has 64 bits.
    void put(std::uint64_t value) { guest.call("_Z" + ostream + "lsEm", &out, value); }

    CxxGuest guest;
    GuestAddress table[14]{};
    Streambuf buffer{.table = table};
    Ostream out{};
    char area[4];
    std::string written;
    std::size_t limit = 1000;
    int syncs = 0;
};

TEST_F(Streams, IntegersLookAsOnTheHostsStreams) {
    using Ios = std::ios_base;
    using Flag = std::pair<std::uint32_t, Ios::fmtflags>;
    const Flag bases[] = {{IosBase::dec, Ios::dec},
                          {IosBase::showpos, Ios::showpos},
                          {IosBase::hex, Ios::hex},
                          {IosBase::hex | IosBase::showbase, Ios::hex | Ios::showbase},
                          {IosBase::hex | IosBase::showbase | IosBase::uppercase,
                           Ios::hex | Ios::showbase | Ios::uppercase},
                          {IosBase::oct | IosBase::showbase, Ios::oct | Ios::showbase}};
    const Flag sides[] = {{0, {}}, {IosBase::left, Ios::left}, {IosBase::internal, Ios::internal}};
    for (const Flag& base : bases) {
        for (const Flag& side : sides) {
            std::ostringstream host;
            host.flags(base.second | side.second);
            out.ios.flags = base.first | side.first;
            host.fill(out.ios.fill = '*');
            // Each value is written twice because the first output resets the width, so the second
            // must come out without padding. The host and the guest get the same settings from one
            // assignment.
            const auto both = [&](int width, auto value) {
                host.width(out.ios.width = width);
                host << value << value;
                put(value);
                put(value);
            };
            both(12, -42);
            both(7, 255);
            // A negative width must not pad, and the magnitude of INT32_MIN does not fit an int.
            both(-3, INT32_MIN);
            both(30, ~std::uint64_t{0});
            EXPECT_EQ(take(), host.str());
        }
    }

    out.ios.flags = IosBase::oct | IosBase::showbase;
    out.ios.width = 200;
    out.ios.fill = -1;
    // A width of 200 gives just 159 characters, as the padding is limited, and a fill of -1 comes
    // out as blanks. Octal zero gets no extra 0 as its prefix.
    put(0);
    EXPECT_EQ(take(), std::string(158, ' ') + '0');
}

TEST_F(Streams, AFailedWriteSetsTheStateAndThrowsWhenAskedTo) {
    // The area takes "1234"; the overflow for "5" brings the written text to 5 characters, which
    // is over 2, and reports the end of file.
    limit = 2;
    put(123456789);
    EXPECT_EQ(out.ios.state, IosBase::badbit);
    take();
    // The stream is already bad, so this attempt adds failbit and writes nothing.
    put(1);
    EXPECT_EQ(out.ios.state, IosBase::badbit | IosBase::failbit);
    EXPECT_EQ(take(), "");

    // Written straight into the field, so nothing is thrown before the next output.
    out.ios.exceptions = IosBase::badbit;
    EXPECT_THAT(test::ending_of([&] { put(1); }).console,
                testing::HasSubstr("what(): ios_base::clear: unspecified iostream_category"));
}

TEST_F(Streams, TextFromTheBufferItselfSurvivesItsOverflow) {
    put(123);
    // One place is left for the "1" of the source. The overflow then wipes the area, and with it
    // the "2" and "3" still to be copied, unless they were saved first.
    EXPECT_EQ(guest.call<long>("_Z" + streambuf + "6xsputnEPKcl", &buffer, +area, 3L), 3);
    EXPECT_EQ(take(), "123123");
}

TEST_F(Streams, ReadingRefillsUntilTheEnd) {
    // The literal is split because the hexadecimal escape would go on into "def". The byte 0xFF
    // must not be taken for the end of file, which it equals when widened as a signed character.
    char source[] =
        "ab\xFF"
        "defg";
    buffer.get = {source, source, source + 2};
    table[Streambuf::uflow] =
        core::hostfn_register("uflow", core::handler_lookup("_Z" + streambuf + "5uflowEv"));
    // The first refill uncovers the rest of the seven characters; the next finds none left and
    // reports the end. So the first read gets 4 and the second 3 of the 9 it asks for.
    table[Streambuf::underflow] = guest_function([&](Ctx& c) {
        buffer.get.end = source + 7;
        c.x[0] = buffer.get.available() > 0 ? 0 : end_of_file;
    });
    char got[16]{};
    EXPECT_EQ(guest.call<long>("_Z" + streambuf + "6xsgetnEPcl", &buffer, +got, 4L), 4);
    EXPECT_EQ(guest.call<long>("_Z" + streambuf + "6xsgetnEPcl", &buffer, got + 4, 9L), 3);
    EXPECT_STREQ(got, source);
}

TEST_F(Streams, TheSentryFlushesAGoodUnitBufferedStream) {
    const auto guarded = [&] {
        std::uint64_t sentry[2]{};
        guest.call("_Z" + ostream + "6sentryC1ERS3_", &sentry, &out);
        guest.call("_Z" + ostream + "6sentryD1Ev", &sentry);
        return load<bool>(sentry);
    };
    EXPECT_TRUE(guarded());
    EXPECT_EQ(syncs, 0);
    out.ios.flags |= IosBase::unitbuf;
    EXPECT_TRUE(guarded());
    // The sentry was good when made; the failed flush in its destructor spoils the stream for the
    // next one. That one must not flush, so the count stays at 2.
    EXPECT_TRUE(guarded());  // whose flush fails
    EXPECT_FALSE(guarded());
    EXPECT_EQ(syncs, 2);
}

TEST_F(Streams, EveryDeletingDestructorRunsTheCallbacksBackwardsAndFreesAll) {
    // The destructors free what they find, so each piece must be a block of the game's heap.
    const auto game_copy = [&]<class T>(const T& value) {
        return new (core::game_aligned_alloc(guest.ctx(), 8, sizeof value)) T(value);
    };
    std::vector<int> indices;
    const GuestAddress callback = guest_function([&](Ctx& c) {
        // By the time the callbacks run, the object must already carry the table of its base
        // class.
        EXPECT_EQ(table_of(c.x[1]), CxxGuest::sdk_table.address_point());
        indices.push_back(static_cast<int>(c.x[2]));
    });
    // The destructor is reached by name, by the thunk that gets from the second part back to the
    // whole object, and by slot 1 of both tables.
    const std::function<void(Ostream*)> destructors[] = {
        [&](Ostream* object) { guest.call("_Z" + ostream + "D0Ev", object); },
        [&](Ostream* object) { guest.call("_ZTv0_n24_" + ostream + "D0Ev", &object->ios); },
        [&](Ostream* object) { guest.call(object->stream.table[1], object); },
        [&](Ostream* object) { guest.call(object->ios.table[1], &object->ios); },
    };
    for (const auto& destroy : destructors) {
        Ostream* const object = game_copy(out);
        object->ios.callbacks = game_copy(std::array{callback, callback})->data();
        object->ios.callback_indices = game_copy(std::array{7, 8})->data();
        object->ios.callback_count = 2;
        object->ios.pointers.elements = game_copy(0);
        destroy(object);
        // Callbacks run from the last registered to the first. All four blocks made for this round
        // must then be gone.
        EXPECT_THAT(std::exchange(indices, {}), testing::ElementsAre(8, 7));
        EXPECT_EQ(guest.live_blocks(), 0u);
    }
}

}  // namespace
}  // namespace ks::cxx
