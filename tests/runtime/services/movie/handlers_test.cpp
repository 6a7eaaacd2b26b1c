/*
 * Calls the movie library as the game does, by function name and through the slots of an
 * Extractor's vtable, and checks the numbers that come back. `make_extractor` installs the
 * functions before the guest constructor fills in `extractor`, and `call_slot` passes that object
 * as the first argument. Guest functions made here stand in for the game's file reader and its
 * allocator.
 */
#include <gmock/gmock.h>

#include "services/movie/game_reader.h"
#include "services/movie/movie.h"
#include "services/movie/types.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::movie {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class MovieHandlers : public testing::Test {
protected:
    // The placeholder goes in first and movie_install puts the real functions over it; in the
    // placeholder test KS_MOVIE keeps them out.
    void make_extractor() {
        movie_placeholder_install();
        movie_install();
        guest.call("movie::Extractor::Extractor", &extractor, 3, 0);
    }

    int call_slot(int slot, auto... arguments) {
        return guest.call<int>(extractor.slots[slot], &extractor, arguments...);
    }

    test::Guest guest;
    // The guest constructor fills this in, so the vtable pointer must stay the first member.
    struct {
        const core::GuestAddress* slots;
        void* record;
    } extractor{};
};

TEST_F(MovieHandlers, ThePlaceholderFailsAndReportsEachSlotOnce) {
    const test::ScopedEnv off("KS_MOVIE", "");
    make_extractor();
    static const char path[64] = "rom:/intro.webm";
    // Both calls fail, but only the first is reported. Slot 2 of eight-byte entries lies at offset
    // 0x10.
    EXPECT_EQ(test::console_of([&] {
                  EXPECT_EQ(call_slot(2, path, 0x20000), 16384);
                  EXPECT_EQ(call_slot(2, path, 0x20000), 16384);
              }),
              fmt::format("movie: movie::Extractor vtable+0x10 called (x1={:x} x2=20000) -> "
                          "failure\nmovie:   x1 -> \"rom:/intro.webm\"\n",
                          core::guest_address(path)));
}

TEST_F(MovieHandlers, MissingPointersAndDestroyedObjectsAreInvalid) {
    constexpr int destructor = 0, get_track_count = 4;
    make_extractor();
    int count;
    EXPECT_EQ(call_slot(get_track_count, &count), 4096);
    EXPECT_EQ(call_slot(get_track_count, nullptr), 4107);
    call_slot(destructor);
    EXPECT_EQ(call_slot(get_track_count, &count), 4107);
}

TEST_F(MovieHandlers, AReaderThatFallsShortIsClosedAndRefused) {
    // These are static because the lambdas below have no captures and could not reach a local.
    static std::int64_t size;
    static int closes;
    const GameReader::Functions functions{
        .open = test::guest_function<[] { return true; }>(),
        .read = test::guest_function<[](void*, void*, long at) { return at == 0 ? 10L : -1L; }>(),
        .close = test::guest_function<[] { ++closes; }>(),
        .get_size = test::guest_function<[](void*, void*, std::int64_t* out) { *out = size; }>(),
    };
    const GameReader reader{&functions};
    make_extractor();
    // The first two sizes are refused as such. For 11 the reader gives 10 bytes and then -1, one
    // byte short.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "size 0\n"}, {1L << 32, "size 4294967296\n"}, {11, "read 10 of 11 bytes"}};
    for (const auto& [claimed, message] : cases) {
        size = claimed;
        closes = 0;
        EXPECT_THAT(test::console_of([&] { EXPECT_EQ(call_slot(15, &reader, "a"), 4096); }),
                    HasSubstr(message));
        EXPECT_EQ(closes, 1);
    }
    call_slot(0);
}

TEST_F(MovieHandlers, ABufferFreesOnlyWhatItOwns) {
    movie_install();
    std::vector<std::uint64_t> freed;
    // Records x0 and x1: the address to free and the 77 registered with the allocator.
    const auto free =
        test::guest_function([&](Ctx& c) { freed.insert(freed.end(), c.x, c.x + 2); });
    guest.call("movie::SetAllocator", 0, free, 0, 77);
    for (const auto owner : {Buffer::Owner::nobody, Buffer::Owner::game_allocator}) {
        Buffer buffer;
        guest.call("movie::Buffer::Buffer(void*, unsigned long)", &buffer, 0x5000, 16);
        buffer.owner = owner;
        guest.call("movie::Buffer::~Buffer", &buffer);
        guest.call("movie::Buffer::~Buffer", &buffer);
    }
    // One pair comes from four destructor calls: the unowned buffer is not freed, and the owned
    // one only the first time.
    EXPECT_THAT(freed, ElementsAre(0x5000, 77));
}

}  // namespace
}  // namespace ks::movie
