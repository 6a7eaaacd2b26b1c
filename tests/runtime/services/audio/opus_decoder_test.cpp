// The decoder through its virtual table, against libopus called directly.
#include "services/audio/opus_decoder.h"

#include <gmock/gmock.h>
#include <opus/opus.h>

#include "base/bytes.h"
#include "tests/runtime/support/guest.h"

namespace ks::audio {
namespace {

using testing::HasSubstr;
using Samples = std::vector<std::int16_t>;

constexpr int rate = 48000;
constexpr int packet_frames = 960;
constexpr std::size_t header_size = 8;

Bytes framed(ByteView packet) {
    Bytes input;
    append_record(input, std::byteswap(static_cast<std::uint32_t>(packet.size())));
    input.resize(header_size);
    append(input, packet);
    return input;
}

class Opus : public testing::Test {
protected:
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
            EXPECT_EQ(call<int>(initialize, rate, channels, work.data(), work.size()), 0);
        });
    }

    // Nothing for a packet that is refused.
    std::optional<Samples> decoded(ByteView input, std::size_t room = 20000) {
        Samples pcm(room, 1);
        int consumed = 0, frames = 0;
        const int result =
            call<int>(decode, &consumed, &frames, pcm.data(), 2 * room, input.data(), input.size());
        EXPECT_EQ(std::pair(result, consumed),
                  result ? std::pair(6, 0) : std::pair(0, int(input.size())));
        pcm.resize(frames * std::min(call<int>(channel_count), 2));
        return result == 0 ? std::optional(pcm) : std::nullopt;
    }

    test::Guest guest;
    std::uint64_t object[3];
    Bytes work;
};

TEST_F(Opus, DecodesAsTheLibraryDoesAndStartsOverAfterAReset) {
    for (const int channels : {1, 2}) {
        EXPECT_THAT(create(channels, "no such library"), HasSubstr("libopus decoder ready"));
        EXPECT_EQ(work.size(), (opus_decoder_get_size(channels) + 8191) / 4096 * 4096);
        const std::shared_ptr<OpusEncoder> encoder(
            opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, nullptr),
            opus_encoder_destroy);
        const std::shared_ptr<OpusDecoder> oracle(opus_decoder_create(rate, channels, nullptr),
                                                  opus_decoder_destroy);
        for (int round = 0; round < 6; ++round) {
            if (round == 3) {
                call(reset);
                opus_decoder_ctl(oracle.get(), OPUS_RESET_STATE);
            }
            Samples pcm(packet_frames * channels);
            std::ranges::generate(pcm, [n = 0] mutable { return n++ % 200 * 100; });
            Bytes packet(1500);
            packet.resize(opus_encode(encoder.get(), pcm.data(), packet_frames, packet.data(),
                                      packet.size()));
            ASSERT_EQ(opus_decode(oracle.get(), packet.data(), packet.size(), pcm.data(),
                                  packet_frames, 0),
                      packet_frames);
            EXPECT_EQ(decoded(framed(packet)), pcm) << channels << " channels, packet " << round;
        }
        call(finalize);
        EXPECT_EQ(call<int>(sample_rate), 0);
    }
}

TEST_F(Opus, RefusesDamagedPacketsAndGoesOn) {
    create(2);
    const Bytes good = framed(Bytes{0xFC, 0xFF, 0xFE});  // 20 ms of silence
    const Bytes damaged[] = {Bytes(7), Bytes(good.begin(), good.end() - 1), Bytes(20, 0xFF),
                             framed(Bytes{0xFF, 0xFF})};
    for (const Bytes& input : damaged)
        EXPECT_FALSE(decoded(input));
    EXPECT_FALSE(decoded(good, 100));
    EXPECT_EQ(decoded(good), Samples(2 * packet_frames));
    EXPECT_EQ(decoded(framed({})), Samples(2 * 5760));  // a lost packet fills all the room it gets
}

TEST_F(Opus, GivesSilenceWithoutADecoder) {
    EXPECT_THAT(create(3), HasSubstr("no decoder, output will be silence"));
    EXPECT_EQ(decoded(framed(Bytes(5)), 100), Samples(100));
    EXPECT_THAT(create(2, "libm.so.6"), HasSubstr("libopus NOT FOUND"));
    EXPECT_EQ(work.size(), 4096);
    EXPECT_EQ(decoded(framed(Bytes(5))), Samples(2 * packet_frames));
    EXPECT_THAT(test::ending_of([&] { call(deleting_destructor); }).console,
                HasSubstr("the game's operator delete was not found"));
}

}  // namespace
}  // namespace ks::audio
