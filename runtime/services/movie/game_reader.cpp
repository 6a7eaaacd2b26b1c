/*
 * Loads a whole movie into memory by calling the open, size, read and close functions of an object
 * that belongs to the game. Once open succeeds, the handle is closed on each way out. Success
 * means that every byte arrived; a short read leaves contents partly filled and returns false.
 */
#include "services/movie/game_reader.h"

#include <algorithm>

#include "core/guest_call.h"
#include "core/trace.h"
#include "platform/clock.h"

namespace ks::movie {
namespace {

using core::buffered_printf;
using core::call_guest;

constexpr std::int64_t largest_movie = 1LL << 31;
constexpr std::int64_t largest_piece = 8 << 20;

std::int64_t read_pieces(Ctx& c, GameReader* reader, std::uint64_t handle, Bytes& contents) {
    std::int64_t done = 0;
    while (done < std::ssize(contents)) {
        // A file of 20 MiB is read in pieces of 8, 8 and 4 MiB.
        const std::int64_t piece = std::min(largest_piece, std::ssize(contents) - done);
        const auto count = call_guest<std::int64_t>(c, reader->functions->read, reader, handle,
                                                    done, contents.data() + done, piece);
        // Zero or a negative count ends the loop, which would otherwise never finish.
        if (count < 1)
            break;
        // A count larger than the request must not push done past the end of contents.
        done += std::min(count, piece);
    }
    return done;
}

}  // namespace

bool read_through_game(Ctx& c, GameReader* reader, const char* path, Bytes& contents) {
    const GameReader::Functions& functions = *reader->functions;
    std::uint64_t handle = 0;
    // Only the lowest bit of the answer is taken as the result.
    if (!(call_guest<std::uint64_t>(c, functions.open, reader, path, &handle) & 1)) {
        buffered_printf("movie: SetDataSource(%s): the game's reader could not open it\n", path);
        return false;
    }
    std::int64_t size = 0;
    const auto answer = call_guest<std::uint64_t>(c, functions.get_size, reader, handle, &size);
    // The size alone decides; the function's answer is just logged. It starts at 0, so a size that
    // was never written is refused.
    if (size < 1 || size > largest_movie) {
        buffered_printf("movie: SetDataSource(%s): GetSize -> %llx, size %lld\n", path, answer,
                        size);
        call_guest(c, functions.close, reader, handle);
        return false;
    }

    contents.resize(size);
    const auto start = platform::Clock::now();
    const std::int64_t done = read_pieces(c, reader, handle, contents);
    const std::chrono::duration<double> took = platform::Clock::now() - start;
    call_guest(c, functions.close, reader, handle);
    buffered_printf(
        "movie: SetDataSource(%s): read %lld of %lld bytes through the game's reader in %.2f s\n",
        path, done, size, took.count());
    return done == size;
}

}  // namespace ks::movie
