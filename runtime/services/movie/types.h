// The plain values that the game and the movie library exchange.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace ks::movie {

enum class Status : std::uint32_t {
    success = 0,
    failure = 0x1000,
    not_configured = 0x1006,
    invalid_argument = 0x100B,
    no_output_ready = 0x100E,
    no_input_free = 0x1011,
    end_of_stream = 0x2000,
    not_implemented = 0x4000,
};

using Microseconds = std::int64_t;

constexpr double seconds(Microseconds time) { return static_cast<double>(time) / 1e6; }

constexpr std::size_t most_tracks = 8;

// movie::Buffer.
struct Buffer {
    enum class Owner : std::uint8_t { nobody, game_allocator };

    std::int32_t offset;
    std::int32_t size;
    std::uint32_t unused;
    std::uint32_t flags;
    Owner owner;
    std::uint64_t capacity;
    Microseconds time;
    std::uint8_t* data;
    std::uint64_t reserved[2];
};
static_assert(sizeof(Buffer) == 64);

constexpr std::uint32_t end_of_stream_flag = 4;

// A picture in NV12 without padding, or a block of interleaved signed 16-bit sound.
struct Sample {
    Bytes bytes;
    Microseconds time = 0;
};

}  // namespace ks::movie
