// The decoder object as the game drives it: through its virtual table in guest memory.
#pragma once

#include <gmock/gmock.h>
#include <opus/opus.h>

#include "base/bytes.h"
#include "services/audio/opus_decoder.h"
#include "tests/runtime/support/guest.h"

namespace ks::audio::opus_fixture {

using Samples = std::vector<std::int16_t>;

constexpr int rate = 48000;
// 20 ms at 48000 Hz.
constexpr int packet_frames = 960;
constexpr std::size_t header_size = 8;

// Puts the header before a packet: the length in big-endian order, then zeros up to 8 bytes. A
// packet of 3 bytes starts with 00 00 00 03 00 00 00 00 and makes 11 bytes in all.
inline Bytes framed(ByteView packet) {
    Bytes input;
    append_record(input, std::byteswap(static_cast<std::uint32_t>(packet.size())));
    input.resize(header_size);
    append(input, packet);
    return input;
}

class Opus : public testing::Test {
protected:
    // The values are positions in the virtual table, so the order must match it; position 0 is not
    // used here.
    enum Method {
        deleting_destructor = 1,
        work_size,
        is_initialized,
        initialize,
        finalize,
        sample_rate,
        channel_count,
        reset,
        decode
    };

    template <class R = void>
    R call(Method method, auto... arguments) {
        // The first word of the object is the address of its virtual table, which the constructor
        // writes, so create() must come before any call. The object itself goes first, as the this
        // pointer.
        return guest.call<R>(core::guest_pointer<core::GuestAddress>(object[0])[method], &object,
                             arguments...);
    }

    // Returns the console's lines.
    std::string create(int channels, std::optional<std::string> library = {}) {
        opus_install(library);
        guest.call("nn::codec::HardwareOpusDecoder::HardwareOpusDecoder", &object, 0);
        EXPECT_FALSE(call<bool>(is_initialized));
        return test::console_of([&] {
            work.resize(call<std::size_t>(work_size, rate, channels));
            // Initialization must succeed even where no decoder can be made; the tests of silence
            // rely on that.
            EXPECT_EQ(call<int>(initialize, rate, channels, work.data(), work.size()), 0);
        });
    }

    // Nothing for a packet that is refused.
    std::optional<Samples> decoded(ByteView input, std::size_t room = 20000) {
        // Filled with ones, so that samples the decoder leaves unwritten are not taken for
        // silence.
        Samples pcm(room, 1);
        int consumed = 0, frames = 0;
        const int result =
            call<int>(decode, &consumed, &frames, pcm.data(), 2 * room, input.data(), input.size());
        // A refusal is result 6 with nothing consumed; a success consumes the whole input, header
        // included.
        EXPECT_EQ(std::pair(result, consumed),
                  result ? std::pair(6, 0) : std::pair(0, int(input.size())));
        // The output has at most two channels, even when the decoder was set up for three.
        pcm.resize(frames * std::min(call<int>(channel_count), 2));
        return result == 0 ? std::optional(pcm) : std::nullopt;
    }

    test::Guest guest;
    std::uint64_t object[3];
    Bytes work;
};

}  // namespace ks::audio::opus_fixture
