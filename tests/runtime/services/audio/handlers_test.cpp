// nn::audio as the game calls it, with the feeder running and SDL's dummy driver behind it.
#include <SDL3/SDL.h>
#include <gmock/gmock.h>

#include <array>
#include <thread>

#include "os/objects.h"
#include "services/audio/audio.h"
#include "services/audio/sdl_device.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::audio {
namespace {

using namespace std::chrono_literals;
using core::GuestAddress;
using testing::HasSubstr;

using Buffer = std::array<std::uint64_t, 5>;

// The tests open out to out + 4, one byte apart, so these addresses serve to tell objects apart
// and not as storage.
constexpr GuestAddress out = 0x1000;
constexpr GuestAddress event = 0x2000;

// A wait that succeeds also takes the signal, so a second call in a row needs a new one.
bool is_signalled_within(std::chrono::milliseconds time) {
    return os::os_object_find<os::Event>(event).wait(os::deadline_after(time));
}

class AudioHandlers : public testing::Test {
protected:
    // The destructor's body runs before the members go, so the guest and the dummy driver's
    // variable are still there while the devices close.
    ~AudioHandlers() override { audio_install({}); }  // closes the devices

    template <class R = void>
    R call(const std::string& name, auto... arguments) {
        return guest.call<R>("nn::audio::" + name, arguments...);
    }

    // A rate of 0 leaves the choice to the service, which then gives 48000.
    int open(GuestAddress which, std::uint32_t rate = 0, std::uint32_t channels = 0) {
        const std::uint32_t parameter[] = {rate, channels};
        return call<int>(
            "OpenDefaultAudioOut(nn::audio::AudioOut*, nn::os::SystemEvent*, "
            "nn::audio::AudioOutParameter const&)",
            which, event, &parameter);
    }

    // The member buffer describes the sound, and its address is what GetReleasedAudioOutBuffer
    // later hands back. The result tells whether the buffer was accepted.
    bool append(ByteView pcm) {
        call("SetAudioOutBufferInfo", &buffer, pcm.data(), pcm.size(), pcm.size());
        return call<bool>("AppendAudioOutBuffer", out, &buffer);
    }

    // Declared first, so that it is set before anything can start SDL and is restored last.
    test::ScopedEnv driver{"SDL_AUDIO_DRIVER", "dummy"};
    test::Guest guest;
    Buffer buffer;
};

TEST_F(AudioHandlers, GrantsFormatsAndAtMostFourOutputs) {
    // Each install starts with no outputs open. Six channels are granted only when the settings
    // allow them, otherwise the output gets two; the rate asked for is kept.
    for (const bool six_channels : {false, true}) {
        audio_install({.mute = true, .six_channels = six_channels});
        EXPECT_EQ(open(out, 32000, 6), 0);
        EXPECT_EQ(call<int>("GetAudioOutChannelCount", out), six_channels ? 6 : 2);
        EXPECT_EQ(call<int>("GetAudioOutSampleRate", out), 32000);
    }
    // With the output opened in the loop these make four, so the next new address is refused with
    // 7321. Opening an address already in use takes no further place: that output is reopened,
    // here at the default rate.
    for (const GuestAddress other : {out + 1, out + 2, out + 3})
        EXPECT_EQ(open(other), 0);
    EXPECT_EQ(open(out + 4), 7321);
    EXPECT_THAT(test::console_of([&] { open(out); }), HasSubstr("it is reopened"));
    EXPECT_EQ(call<int>("GetAudioOutSampleRate", out), 48000);
    EXPECT_FALSE(append({}));

    // Closing refuses further buffers and frees a place, which out + 4 then takes. After that the
    // closed address counts as never opened.
    call("CloseAudioOut", out);
    EXPECT_FALSE(append(bytes_of("1234")));
    EXPECT_EQ(open(out + 4), 0);
    EXPECT_EQ(test::console_of([&] { call("StopAudioOut", out); }),
              "nn::audio: StopAudioOut on an AudioOut that was never opened\n");
}

TEST_F(AudioHandlers, TheFeederSignalsPlayedBuffersWithAndWithoutADevice) {
    for (const bool mute : {false, true}) {
        audio_install({.mute = mute});
        EXPECT_THAT(test::console_of([&] { open(out, 32000); }),
                    HasSubstr(mute ? "no host device" : "SDL audio open"));
        // 4096 bytes are 1024 stereo frames of 16 bits, 32 ms at 32000 Hz. The buffer is queued
        // before the start, where the state is still 1; it is 0 once the output runs.
        EXPECT_TRUE(append(Bytes(4096, 1)));
        EXPECT_EQ(call<int>("GetAudioOutState", out), 1);
        call("StartAudioOut", out);
        EXPECT_EQ(call<int>("GetAudioOutState", out), 0);
        // The wait is far longer than the sound, so that a busy machine does not fail the test; it
        // returns as soon as the signal comes.
        ASSERT_TRUE(is_signalled_within(60s));
        EXPECT_EQ(call<Buffer*>("GetReleasedAudioOutBuffer", out), &buffer);
        // A released buffer is handed out once, then the answer is null until another is done.
        EXPECT_EQ(call<Buffer*>("GetReleasedAudioOutBuffer", out), nullptr);
    }
}

TEST_F(AudioHandlers, RecordsWhatIsAppendedAtTheGainOfTheActiveDevice) {
    const test::Scratch folder;
    audio_install({.mute = true, .wav_file = folder / "a.wav", .hash_file = folder / "hashes"});
    open(out, 32000);
    // Only the first volume takes effect: 5 is out of range and leaves 0.5 in place, and the
    // stereo jack is not the active device.
    const std::pair<const char*, float> volumes[] = {
        {"AudioTvOutput", 0.5}, {"AudioTvOutput", 5}, {"AudioStereoJackOutput", 1}};
    for (const auto& [device, volume] : volumes)
        call("SetAudioDeviceOutputVolume", device, volume);
    append(bytes_of("foobar"));  // one whole frame, and a published test vector of the hash
    call("CloseAudioOut", out);

    // The hash is over the six bytes as appended, before the gain and with the incomplete frame.
    // The peak is after the gain: "fo" is 0x6F66 = 28518, and half of it is 14259.
    EXPECT_EQ(folder.read("hashes"), "0 1 14259 85944171f73967e8\n");
    // The wave file holds the sound after the gain: "ob" is 25199, whose half is cut to 12599. The
    // script asks for 9 frames, and unpack fails on anything but exactly one, so the leftover "ar"
    // must not be in the file.
    EXPECT_EQ(test::output_of(Command{"python3"}.add("-c", R"(
import struct, sys, wave
w = wave.open(sys.argv[1])
print(w.getparams()[:4], struct.unpack('<hh', w.readframes(9))))",
                                                     folder / "a.wav")),
              "(2, 2, 32000, 1) (14259, 12599)\n");
}

TEST_F(AudioHandlers, NamesTheDevicesAndReportsTheirChanges) {
    audio_install({});
    char names[4][256] = {};
    // The answer is the number of names written: none for a negative room, at most the room, and 3
    // when there is space for more.
    for (const auto [room, count] : {std::pair{-1, 0}, {2, 2}, {4, 3}})
        EXPECT_EQ(call<int>("ListAudioDeviceName", &names, room), count);
    EXPECT_STREQ(names[2], "AudioBuiltInSpeakerOutput");

    EXPECT_EQ(call<int>("AcquireAudioDeviceNotificationForOutput", event), 0);
    // The event can be acquired once; a second time is an error.
    EXPECT_EQ(call<int>("AcquireAudioDeviceNotificationForOutput", event), 1177);
    // Acquiring signals the event at once. Taking that signal here is needed for the last check,
    // which must see only what the device events cause.
    EXPECT_TRUE(is_signalled_within(0s));
    // Devices that come and go while the default stays are no change.
    for (const bool recording : {true, false}) {
        for (const SDL_EventType type :
             {SDL_EVENT_AUDIO_DEVICE_ADDED, SDL_EVENT_AUDIO_DEVICE_REMOVED,
              SDL_EVENT_AUDIO_DEVICE_FORMAT_CHANGED}) {
            // This local event hides the guest address of the same name inside the loop. 999 is
            // meant to match no open device.
            SDL_Event event{.adevice = {.type = type, .which = 999, .recording = recording}};
            SDL_PushEvent(&event);
        }
    }
    SDL_PumpEvents();
    // Waits for two intervals, so that the watch's own look at the default device falls within the
    // time as well.
    EXPECT_FALSE(is_signalled_within(2 * DeviceWatch::usual_interval));
}

// The default device as a test sets it, and a count of the looks at it.
struct DefaultDevice {
    // The returned function keeps a pointer to this object, so a DefaultDevice must be declared
    // before the watch that uses it. The lock is needed because the watch also looks from outside
    // the test's thread.
    DefaultDeviceProbe probe() {
        return [this] {
            const std::scoped_lock lock(mutex);
            // Counted under the same lock as the name is read: a look counted after become() has
            // returned has therefore seen the new name.
            ++looks;
            return name;
        };
    }
    void become(std::optional<std::string> device) {
        const std::scoped_lock lock(mutex);
        name = std::move(device);
    }

    std::mutex mutex;
    std::optional<std::string> name;
    std::atomic<int> looks = 0;
};

TEST(AudioDeviceWatch, SignalsEachNewDefaultOnceAndNothingWhileItCannotTell) {
    DefaultDevice device;
    device.become("Speakers");
    int changes = 0;
    // With an hour between its own looks, the watch acts here only when check() is called, one
    // look for each step.
    DeviceWatch watch([&] { ++changes; }, device.probe(), std::chrono::hours(1));
    // The last name that could be told is remembered through a gap: Speakers, none, Speakers is no
    // change, while Headphones, none, Speakers is one.
    const struct {
        std::optional<std::string> device;
        int changes;
    } steps[] = {{"Speakers", 0},   {std::nullopt, 0}, {"Speakers", 0}, {"Headphones", 1},
                 {"Headphones", 1}, {std::nullopt, 1}, {"Speakers", 2}};
    for (const auto& [name, expected] : steps) {
        device.become(name);
        watch.check();
        EXPECT_EQ(changes, expected) << name.value_or("(none)");
    }
}

TEST(AudioDeviceWatch, LooksByItselfWithNoEventsPumped) {
    DefaultDevice device;
    std::atomic<int> changes = 0;
    {
        DeviceWatch watch([&] { ++changes; }, device.probe(), 1ms);
        device.become("Speakers");  // the first that can be told is no change
        // Waits for a look that begins after Speakers was set. Without it the watch could see
        // Headphones first and take that for its starting point, and the next loop would never
        // end.
        for (const int seen = device.looks; device.looks <= seen;)
            std::this_thread::yield();
        device.become("Headphones");
        while (changes == 0)
            std::this_thread::yield();
    }
    // The watch is destroyed before this line, so the count can no longer move.
    EXPECT_EQ(changes, 1);
}

TEST_F(AudioHandlers, APausedDeviceFillsUpAndAResetFinishesEverything) {
    const std::vector<Frame> frames(16);
    // The device is never told to play, so nothing that is written gets done. Tickets count up
    // from 0.
    const auto device = sdl_device_opener({})(48000, [] {});
    ASSERT_TRUE(device);
    for (Device::Ticket ticket = 0; ticket < 256; ++ticket)
        EXPECT_EQ(device->write(frames), ticket);
    // 256 buffers fill the queue. The reset then finishes them all, down to ticket 255, and puts
    // the position back to 0.
    EXPECT_FALSE(device->write(frames));
    EXPECT_FALSE(device->is_done(0));
    device->reset();
    EXPECT_TRUE(device->is_done(255));
    EXPECT_EQ(device->position(), 0);
}

TEST_F(AudioHandlers, ACoarseDeviceKeepsPlayedBuffersUntilItsNextStep) {
    const std::vector<Frame> frames(8192);
    const auto device = sdl_device_opener({.step = 24h})(48000, [] {});
    ASSERT_TRUE(device && device->write(frames) && device->write(frames));
    device->set_playing(true);
    // Waits until playback is past the first buffer, 8192 frames or about 171 ms. The second
    // buffer gives it something to go on with. With a step of 24 hours even a buffer that has been
    // played is not yet reported as done.
    while (device->position() <= frames.size())
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(device->is_done(0));
}

TEST(AudioSettings, OnlyTheGameItselfIsAudibleByDefault) {
    // The program's name is compared without its folder, its case or ".exe". A KS_VOLUME that is
    // given decides over the name and is brought into 0 to 100: 250 becomes 100 and -3 becomes 0.
    const std::tuple<const char*, std::optional<std::string>, int> cases[] = {
        {"/a/kestrel-game", {}, 100}, {"Kestrel-Game.EXE", {}, 100}, {"copy", {}, 0},
        {"copy", "250", 100},         {"kestrel-game", "-3", 0},
    };
    for (const auto& [program, value, volume] : cases) {
        const test::ScopedEnv variable("KS_VOLUME", value);
        EXPECT_EQ(Settings::from_environment(program).volume, volume) << program;
    }
}

}  // namespace
}  // namespace ks::audio
