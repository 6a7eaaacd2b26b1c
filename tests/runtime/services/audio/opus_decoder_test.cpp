// The decoder through its virtual table, against libopus called directly.
#include "tests/runtime/services/audio/opus_fixture.h"

namespace ks::audio {
namespace {

using namespace opus_fixture;
using testing::HasSubstr;

TEST_F(Opus, DecodesAsTheLibraryDoesAndStartsOverAfterAReset) {
    for (const int channels : {1, 2}) {
        // A library name that cannot be loaded does not end the search; the decoder is still
        // found.
        EXPECT_THAT(create(channels, "no such library"), HasSubstr("libopus decoder ready"));
        // The decoder's size rounded up to whole pages of 4096 and one page more: 18000 bytes
        // would give 26191 / 4096 = 6 pages, 24576 bytes.
        EXPECT_EQ(work.size(), (opus_decoder_get_size(channels) + 8191) / 4096 * 4096);
        const std::shared_ptr<OpusEncoder> encoder(
            opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, nullptr),
            opus_encoder_destroy);
        const std::shared_ptr<OpusDecoder> oracle(opus_decoder_create(rate, channels, nullptr),
                                                  opus_decoder_destroy);
        for (int round = 0; round < 6; ++round) {
            // A decoder's output depends on the packets before it, so both decoders are reset at
            // the same point, after three packets. The encoder goes on without a reset.
            if (round == 3) {
                call(reset);
                opus_decoder_ctl(oracle.get(), OPUS_RESET_STATE);
            }
            Samples pcm(packet_frames * channels);
            // A sawtooth from 0 to 19900 that repeats every 200 samples.
            std::ranges::generate(pcm, [n = 0] mutable { return n++ % 200 * 100; });
            Bytes packet(1500);
            packet.resize(opus_encode(encoder.get(), pcm.data(), packet_frames, packet.data(),
                                      packet.size()));
            // The library's output replaces the encoder's input in pcm and becomes the expected
            // result; the codec is lossy, so the input itself would not match.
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
    // In turn: shorter than the 8-byte header, one byte less than the header promises, a length of
    // 0xFFFFFFFF, and a correct header around a packet that declares 63 frames, more than Opus
    // allows.
    const Bytes damaged[] = {Bytes(7), Bytes(good.begin(), good.end() - 1), Bytes(20, 0xFF),
                             framed(Bytes{0xFF, 0xFF})};
    for (const Bytes& input : damaged)
        EXPECT_FALSE(decoded(input));
    // A room of 100 samples is too small for 960 stereo frames. The same packet is decoded on the
    // next line, so a refusal leaves the decoder usable.
    EXPECT_FALSE(decoded(good, 100));
    EXPECT_EQ(decoded(good), Samples(2 * packet_frames));
    // 5760 frames are 120 ms at 48000 Hz, the longest an Opus packet can last.
    EXPECT_EQ(decoded(framed({})), Samples(2 * 5760));  // a lost packet fills all the room it gets
}

TEST_F(Opus, GivesSilenceWithoutADecoder) {
    EXPECT_THAT(create(3), HasSubstr("no decoder, output will be silence"));
    // The silence is cut to the room: 100 samples are 50 frames of two channels, though three were
    // asked for.
    EXPECT_EQ(decoded(framed(Bytes(5)), 100), Samples(100));
    EXPECT_THAT(create(2, KS_LIBRARY_WITHOUT_OPUS), HasSubstr("libopus NOT FOUND"));
    // With no library to ask for a decoder's size, the work memory is a single page.
    EXPECT_EQ(work.size(), 4096);
    EXPECT_EQ(decoded(framed(Bytes(5))), Samples(2 * packet_frames));
    EXPECT_THAT(test::ending_of([&] { call(deleting_destructor); }).console,
                HasSubstr("the game's operator delete was not found"));
}

}  // namespace
}  // namespace ks::audio
