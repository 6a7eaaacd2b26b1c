// The way of a buffer through one output, on a clock and a device that the test moves.
#include "services/audio/output.h"

#include <gmock/gmock.h>

#include "tests/runtime/support/guest.h"

namespace ks::audio {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::size_t frames_in_10_ms = 480;

// Plays nothing by itself: a test raises done to finish buffers. Tickets count from 0 and done is
// a number of buffers, so done = 1 finishes ticket 0 alone.
struct ManualDevice : Device {
    std::expected<Ticket, Error> write(std::span<const Frame>) override {
        if (refuses)
            return std::unexpected(Error::queue_full);
        return written++;
    }
    bool is_done(Ticket ticket) const override { return ticket < done; }
    std::uint64_t position() const override { return done * frames_in_10_ms; }
    void set_playing(bool value) override { playing = value; }
    // As with the real devices, everything written counts as done after a reset.
    void reset() override { done = written; }
    const char* description() const override { return "test device open"; }

    Ticket written = 0, done = 0;
    bool refuses = false, playing = false;
};

// Takes ownership of the device, so a test's raw pointer is good for as long as its rig. Without a
// device the output runs on the clock, which is the member now and moves only when a test moves
// it.
struct Rig {
    explicit Rig(ManualDevice* device = nullptr, Settings settings = {})
        : recordings(settings),
          output(0, {}, std::unique_ptr<Device>(device), settings, recordings) {}

    bool append(GuestAddress buffer) {
        // 10 ms of sound in which every byte is 1, so each 16-bit sample is 0x0101 = 257.
        return output.append(buffer, bytes_of(std::string(frames_in_10_ms * sizeof(Frame), 1)), 1,
                             now);
    }

    // Moves the clock first, then collects until the output answers 0; a test must therefore not
    // use 0 as a buffer.
    std::vector<GuestAddress> released_after(std::chrono::microseconds time) {
        now += time;
        std::vector<GuestAddress> buffers;
        while (const GuestAddress buffer = output.take_released(now))
            buffers.push_back(buffer);
        return buffers;
    }

    // The output is given the recordings, so they are declared first and destroyed last.
    Recordings recordings;
    Output output;
    Output::Time now;
};

TEST(AudioOutput, WithoutADeviceBuffersComeBackAtTheirPaceOnceStarted) {
    Rig rig;
    for (const GuestAddress buffer : {1, 2, 3, 4})
        rig.append(buffer);
    // Time before the start does not count: the first buffer is due 10 ms after start(), not at
    // once.
    EXPECT_THAT(rig.released_after(1s), IsEmpty());
    rig.output.start(rig.now);
    EXPECT_THAT(rig.released_after(9999us), IsEmpty());
    EXPECT_THAT(rig.released_after(1us), ElementsAre(1));
    EXPECT_THAT(rig.released_after(20ms), ElementsAre(2, 3));
    rig.output.stop();
    // Stopping gives back buffer 4 unplayed, and that is no underrun.
    EXPECT_THAT(rig.released_after(0s), ElementsAre(4));
    EXPECT_EQ(rig.output.statistics().underruns, 0);
}

TEST(AudioOutput, UnplayedAndUncollectedBuffersBothCountAgainstTheLimit) {
    Rig rig;
    // 64 buffers are the limit. After a second all have been played, 64 * 10 ms = 640 ms, yet they
    // hold their places until the game collects them: one taken makes room for one more.
    for (GuestAddress buffer = 1; buffer <= 64; ++buffer)
        EXPECT_TRUE(rig.append(buffer));
    EXPECT_FALSE(rig.append(65));
    rig.output.start(rig.now);
    EXPECT_TRUE(rig.output.poll(rig.now += 1s));
    EXPECT_FALSE(rig.append(65));
    EXPECT_EQ(rig.output.take_released(rig.now), 1);
    EXPECT_TRUE(rig.append(65));
    EXPECT_EQ(rig.output.take_released(rig.now), 2);
    EXPECT_THAT(rig.output.report(),
                HasSubstr("65 buffers appended, 64 released, 2 refused; deepest queue 64 buffers"));
}

TEST(AudioOutput, UnderrunsOfAPunctualGameRaiseTheLead) {
    auto* const device = new ManualDevice;
    Rig rig(device, {.lead_limit = 9});
    rig.output.start(rig.now);
    EXPECT_TRUE(device->playing);
    rig.append(1);

    // A game with a single buffer refills it for as long as it comes back.
    const auto queued_after_underrun = [&](std::chrono::milliseconds length) {
        device->done = device->written;
        EXPECT_THAT(rig.released_after(0s), ElementsAre(1));
        rig.now += length;
        do
            rig.append(1);
        while (!rig.released_after(0s).empty());
        return rig.output.queued();
    };
    // A gap of 10 ms, as long as the buffer, leaves the lead at 1. The three shorter gaps raise it
    // to 6, 8 and then 9, where lead_limit holds it. In all 10 + 3 * 5 = 25 ms.
    EXPECT_EQ(queued_after_underrun(10ms), 1);
    EXPECT_EQ(queued_after_underrun(5ms), 6);
    EXPECT_EQ(queued_after_underrun(5ms), 8);
    EXPECT_EQ(queued_after_underrun(5ms), 9);
    EXPECT_THAT(rig.output.report(), HasSubstr("4, 25.0 ms in all, longest 10.0 ms; host lead 9"));
    EXPECT_EQ(rig.output.statistics().appends_to_empty_device, 4);
}

TEST(AudioOutput, ABufferThatTheDeviceRefusesRunsOnTheClock) {
    auto* const device = new ManualDevice;
    Rig rig(device);
    rig.output.start(rig.now);
    rig.append(1);
    device->refuses = true;
    EXPECT_THAT(test::console_of([&] { rig.append(2); }), HasSubstr("refused buffer 1 (7)"));
    // Buffer 2 has long had its time on the clock, but buffer 1 is still in the device, and
    // buffers come back in the order they were appended. When the device finishes buffer 1, both
    // follow.
    EXPECT_THAT(rig.released_after(1s), IsEmpty());
    device->done = 1;
    EXPECT_THAT(rig.released_after(0s), ElementsAre(1, 2));
}

TEST(AudioOutput, PeriodicLinesCoverTheirWholeWindow) {
    Rig rig;
    rig.append(1);
    rig.released_after(0s);
    // A second without a line does not empty the counts; they go into the next line. That window
    // is 2 s long, so 480 frames make 240 Hz.
    EXPECT_EQ(rig.output.end_second(1, false), "");
    EXPECT_EQ(rig.output.end_second(2, true),
              "nn::audio: [0] t=2s appended 1 released 0 polls 1 (empty 1) queued 1 peak 257, "
              "total 1 buffers, 1 s with sound\n"
              "nn::audio: [0]   480 frames in that window = 240 Hz of output "
              "(the device runs at 48000 Hz)\n");
}

TEST(AudioSamples, AreMixedDownScaledAndClamped) {
    const std::int16_t pcm[] = {100, -200, 1001, 2001, 3001, -30000};
    std::vector<Frame> frames;
    // The same six samples are read as one frame of six channels here and as three stereo frames
    // below. The other four channels are mixed into left and right.
    convert(record_bytes(pcm), 6, 1, frames);
    EXPECT_THAT(frames, ElementsAre(Frame{3431, -20200}));
    convert(record_bytes(pcm), 2, 2, frames);
    // A gain of 2 takes -30000 to -60000, which is clamped to -32768. The earlier frame is gone:
    // convert replaces the contents and does not append.
    EXPECT_THAT(frames, ElementsAre(Frame{200, -400}, Frame{2002, 4002}, Frame{6002, -32768}));
    // The peak is a magnitude, and 32768 does not fit in 16 bits with a sign.
    EXPECT_EQ(peak_of(frames), 32768);

    // Starting at frame 1 the wave is at its top, then at zero, then at its bottom: 3000, 0 and
    // -3000 are added to both channels, again with clamping.
    add_test_tone(frames, 1, 4 * 440);  // a quarter of a wave for each frame
    EXPECT_THAT(frames, ElementsAre(Frame{3200, 2600}, Frame{2002, 4002}, Frame{3002, -32768}));
}

}  // namespace
}  // namespace ks::audio
