/*
 * Runs generated clips through the movie extractor and decoder and compares samples, times and
 * pictures with what the clips hold. `open_and_select` and `drain` take an extractor from its
 * source to its end. The Decoding fixture joins the two: the extractor writes a token for a sample
 * into an input buffer, the buffer is sent by its index, and the picture comes back in an output
 * that stays taken until it is released. Events tell the game when either side has something for
 * it.
 */
#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "os/objects.h"
#include "services/movie/decoder.h"
#include "services/movie/extractor.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/clips/clips.h"

// FFmpeg's threads order their work with atomics that ThreadSanitizer cannot see in a library
// built without it.
extern "C" const char* __tsan_default_suppressions() {
    // ThreadSanitizer asks for this text at startup by the function's exact name; in other builds
    // nothing calls it. Each line silences the race reports that involve that library.
    return "race:libavcodec.so\nrace:libavutil.so\n";
}

namespace ks::movie {
namespace {

using enum Status;
using testing::HasSubstr;

// Ties the explicit construct and destroy calls of the guest's type to a scope.
struct GuestMediaData : MediaData {
    GuestMediaData() { construct(); }
    ~GuestMediaData() { destroy(); }
};

void open_and_select(Extractor& extractor, std::string_view contents) {
    // A damaged clip may fail to open or lack a track, so neither is treated as an error here.
    if (extractor.open("clip", Bytes(contents.begin(), contents.end())) == success) {
        extractor.select_track(0);
        extractor.select_track(1);
    }
}

// The track and time of every sample that is left.
std::vector<std::pair<Microseconds, int>> drain(Extractor& extractor) {
    std::vector<std::pair<Microseconds, int>> samples;
    // get_current_track fails when no sample is left, which ends the loop. The time has to be read
    // before advance moves on.
    for (std::pair<Microseconds, int> sample; extractor.get_current_track(sample.second) == success;
         extractor.advance()) {
        extractor.get_sample_time(sample.first);
        samples.push_back(sample);
    }
    return samples;
}

TEST(Extractor, LosesNoPacketOfATrackThatRunsFarAhead) {
    // The one picture comes first, so the search for a second passes 2,000 packets of sound.
    const test::Clip clip({.codecs = "-c:v libvpx -vf trim=end_frame=1 -c:a libopus -ar 48000 "
                                     "-frame_duration 2.5",
                           .seconds = "5"});
    Extractor extractor({});
    open_and_select(extractor, clip.contents());
    const auto samples = drain(extractor);
    EXPECT_EQ(samples.size(), 1 + clip.decoded(1).times.size());
    // Guards against a clip that came out too short, where the two counts could agree without the
    // search being put to the test.
    EXPECT_GT(samples.size(), 1000);
    // Pairs compare by time first and then by track, so packets set aside during the search must
    // still come out in their place.
    EXPECT_TRUE(std::ranges::is_sorted(samples));
}

TEST(Extractor, ASecondSourceTakesThePlaceOfTheFirst) {
    const test::Clip clip,
        nine_tracks({.codecs = "-map 1 -map 1 -map 1 -map 1 -map 1 -map 1 -map 1 "
                               "-c:v libvpx -c:a libvorbis",
                     .seconds = "0.2"});
    Extractor extractor({});
    int count = -1;
    EXPECT_EQ(extractor.get_track_count(count), failure);
    EXPECT_EQ(extractor.seek_to(0), invalid_argument);
    EXPECT_EQ(extractor.open_host_file("/nowhere"), failure);

    open_and_select(extractor, nine_tracks.contents());
    EXPECT_EQ(extractor.get_track_count(count), success);
    // Of the clip's nine tracks eight are offered, which makes 8 the first index refused.
    EXPECT_EQ(count, 8);
    EXPECT_EQ(extractor.select_track(8), invalid_argument);
    EXPECT_FALSE(drain(extractor).empty());

    ASSERT_EQ(extractor.open_host_file(clip.path().c_str()), success);
    extractor.select_track(0);
    // Only track 0 was selected after the second open. Had the earlier selection carried over, the
    // sound of track 1 would add to the 40 pictures.
    EXPECT_EQ(drain(extractor).size(), 40);
}

TEST(Extractor, SwitchesCutAMovieShortAndKeepItsFile) {
    const test::Scratch folder;
    const test::ScopedEnv skip("KS_SKIP_MOVIES", "1"), save("KS_MOVIE_SAVE", folder / "saved");
    const test::Clip clip;
    Extractor extractor(Settings::from_environment());
    ASSERT_EQ(extractor.open_host_file(clip.path().c_str()), success);
    extractor.select_track(0);
    EXPECT_EQ(test::console_of([&] {
                  // The cut lasts: a second drain gets nothing and prints nothing more. The saved
                  // file is whole all the same, not just the part that was played.
                  EXPECT_EQ(drain(extractor).size(), 12);
                  EXPECT_TRUE(drain(extractor).empty());
              }),
              "movie: KS_SKIP_MOVIES: end of stream after 12 samples\n");
    EXPECT_EQ(folder.read("saved"), clip.contents());
}

TEST(Extractor, ADamagedMovieIsRefusedOrEnds) {
    const std::string whole = test::Clip().contents();
    std::mt19937 random(1);
    const std::string console = test::console_of([&] {
        for (int round = 0; round < 40; ++round) {
            // Odd rounds keep the full length. Even ones cut the clip to round * round * 8 bytes:
            // none in round 0, 32 in round 2, 11,552 in round 38.
            std::string damaged = whole.substr(0, round % 2 ? whole.size() : round * round * 8);
            // Round 0 changes no byte, which also keeps the modulo below from dividing by its size
            // of zero.
            for (int i = 0; i < 4 * round; ++i)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            Extractor extractor({});
            open_and_select(extractor, damaged);
            drain(extractor);
            extractor.seek_to(500'000);
            drain(extractor);
        }
    });
    EXPECT_THAT(console, HasSubstr("movie: FFmpeg cannot open clip (0 bytes): -"));
    EXPECT_THAT(console, HasSubstr("treating as its end\n"));
}

// A decoder of the pictures of a clip, configured and started.
class Decoding : public testing::Test {
protected:
    // The bytes of a 33 by 19 picture in NV12: 627 of brightness, then 10 rows of 17 colour pairs,
    // since odd sides round up, which adds 340 and makes 967.
    static constexpr int frame_size = 33 * 19 + 34 * 10;

    void begin(const Settings& settings = {}) {
        extractor.emplace(settings);
        ASSERT_EQ(extractor->open_host_file(clip.path().c_str()), success);
        extractor->select_track(0);
        GuestMediaData configuration;
        // An empty configuration is refused, and the refusal must not spoil the real one that
        // follows.
        EXPECT_EQ(decoder.configure(configuration), not_configured);
        extractor->get_track_configuration(0, configuration);
        EXPECT_EQ(decoder.configure(configuration), success);
        // Registered before the start, so that the first change of format is signalled to the test
        // as well.
        decoder.register_client_events(&events);
        decoder.start();
    }

    // Leaves the buffer in `input`.
    int acquire_input() {
        // When no buffer is free the index comes back as -1, which the tests look for, and `input`
        // keeps what it held.
        int index, remaining;
        if (decoder.acquire_input(index, remaining) == success)
            decoder.get_input_buffer(index, input);
        return index;
    }

    int acquire_filled_input() {
        const int index = acquire_input();
        EXPECT_EQ(extractor->read(input), success);
        extractor->advance();
        return index;
    }

    Status send(int index, std::uint32_t flags = 0) {
        // The size matches the 32 bytes that a read asks for. No time is passed on, yet the
        // outputs carry the right ones, so these come from the sample.
        return decoder.send_input(index, 0, 32, 0, flags);
    }

    // Leaves the copy in `output`.
    int acquire_output(std::size_t capacity = frame_size) {
        int index, remaining;
        // Set afresh each time, so the size stays 0 when no picture is copied.
        output = {.capacity = capacity, .data = memory.data()};
        if (decoder.acquire_output(index, output.time, output.flags, remaining) == success)
            decoder.get_output_buffer(index, &output);
        return index;
    }

    static bool take(core::GuestAddress address) {
        // Clearing the event makes the next call report only what was signalled since this one.
        os::Event& event = os::os_object_find<os::Event>(address);
        const bool was_signalled = event.is_signalled();
        event.clear();
        return was_signalled;
    }

    const test::Clip clip;
    const ClientEvents events{0x1000, 0x2000, 0x3000, 0x4000};
    std::optional<Extractor> extractor;
    Decoder decoder{DecoderType::vp8, nv12_output_format, {.log = true}};
    Bytes memory = Bytes(frame_size);
    Buffer input{}, output{};
};

TEST_F(Decoding, ASampleIsReadOnceAndOnlyIntoEnoughRoom) {
    begin();
    // One byte less than a read needs. The failed read does not use the sample up, but a
    // successful one does until advance.
    Buffer small{.capacity = 31, .data = memory.data()};
    EXPECT_EQ(extractor->read(small), failure);
    acquire_input();
    EXPECT_EQ(extractor->read(input), success);
    EXPECT_EQ(extractor->read(input), failure);
}

TEST_F(Decoding, InputsWaitWhileTheGameHoldsEveryOutput) {
    begin();
    EXPECT_TRUE(take(events.format_changed));
    // No output is released, so the indexes run from 0 to 15 and then all are taken.
    for (int expected = 0; expected < 16; ++expected) {
        send(acquire_filled_input());
        EXPECT_EQ(acquire_output(), expected);
    }
    const Microseconds last_time = output.time;
    // With no output free these eight inputs stay queued. Another start on the running decoder
    // does not free them.
    for (int i = 0; i < 8; ++i)
        send(acquire_filled_input());
    decoder.start();
    EXPECT_EQ(acquire_input(), -1);
    EXPECT_EQ(acquire_output(), -1);

    // Drops signals left from before, so that those seen next come from the release alone.
    take(events.input_available);
    take(events.output_available);
    // One free output lets one waiting input through, so both sides have news: an input buffer is
    // free and a picture is ready in output 5.
    decoder.release_output(5);
    EXPECT_TRUE(take(events.input_available) && take(events.output_available));
    // One byte too little room: the output is still handed over with its time, but nothing is
    // copied. The time follows the last one by 40 ms, so no picture was lost while waiting.
    EXPECT_EQ(acquire_output(frame_size - 1), 5);
    EXPECT_EQ(output.time, last_time + 40'000);
    EXPECT_EQ(output.size, 0);

    // A flush takes back the output that the game still holds, and inputs are given out again only
    // after a start, from index 0.
    decoder.flush();
    EXPECT_EQ(acquire_input(), -1);
    EXPECT_EQ(decoder.get_output_buffer(5, &output), invalid_argument);
    decoder.start();
    EXPECT_EQ(acquire_input(), 0);
    EXPECT_FALSE(take(events.format_changed));
}

TEST_F(Decoding, StaleRepeatedAndForgedTokensGiveNoOutput) {
    begin();
    const int stale = acquire_filled_input();
    extractor->seek_to(0);
    EXPECT_THAT(test::console_of([&] { EXPECT_EQ(send(stale), success); }),
                HasSubstr("REFUSED (sample from before the seek)"));
    // The first send gave the buffer back, even though its sample was refused, so the index is no
    // longer the sender's.
    EXPECT_EQ(send(stale), invalid_argument);
    EXPECT_EQ(acquire_output(), -1);

    const int good = acquire_filled_input();
    // Copied out before the send, since the buffer goes back to the decoder with it.
    SampleToken token = load<SampleToken>(input.data);
    send(good);
    EXPECT_EQ(acquire_output(), 0);
    // The first number names a sample already used; the second is the address of real memory that
    // is no sample. Both sends succeed and yield nothing.
    for (const std::uint64_t sample : {token.sample, core::guest_address(memory.data())}) {
        token.sample = sample;
        const int index = acquire_input();
        store(input.data, token);
        EXPECT_EQ(send(index), success);
        EXPECT_EQ(acquire_output(), -1);
    }

    send(acquire_input(), end_of_stream_flag);
    // Index 1 follows directly on the good picture's 0, so the refused tokens took up no output.
    // The end of the stream arrives as an output without a picture.
    EXPECT_EQ(acquire_output(), 1);
    EXPECT_EQ(output.flags, 4);
    EXPECT_EQ(output.size, 0);
}

TEST_F(Decoding, OutlivesItsExtractorAndReportsItsFailure) {
    begin({.fail_after = 1});
    const int index = acquire_filled_input();
    // The set failure ends the extractor after one sample. That sample and the news of the failure
    // must both reach the decoder although the extractor is gone by the time of the send.
    EXPECT_TRUE(drain(*extractor).empty());
    extractor.reset();
    send(index);
    EXPECT_TRUE(take(events.error));
    EXPECT_EQ(decoder.get_last_error(), failure);
    acquire_output();
    EXPECT_EQ(output.size, frame_size);
}

TEST_F(Decoding, OneThreadFeedsWhileAnotherTakesThePictures) {
    begin();
    // The feeder alone uses the extractor and `input`, and this thread alone `output` and
    // `memory`, so the decoder is what they share. The jthread joins when the test ends.
    const std::jthread feeder([this] {
        for (bool more = true; more;) {
            int index;
            while ((index = acquire_input()) < 0)
                std::this_thread::yield();
            // A failed read means that no sample is left, and the buffer already acquired then
            // carries the end of the stream.
            more = extractor->read(input) == success;
            extractor->advance();
            send(index, more ? 0 : end_of_stream_flag);
        }
    });
    std::string pictures;
    while (output.flags != end_of_stream_flag) {
        int index;
        while ((index = acquire_output()) < 0)
            std::this_thread::yield();
        pictures += ByteView(memory).text().substr(0, output.size);
        // Without the release the decoder would run out of outputs after 16 pictures and both
        // threads would wait for ever.
        decoder.release_output(index);
    }
    // Compared inside EXPECT_TRUE, so that a mismatch does not print the raw bytes of every
    // picture.
    EXPECT_TRUE(pictures == clip.decoded(0).bytes);
}

}  // namespace
}  // namespace ks::movie
