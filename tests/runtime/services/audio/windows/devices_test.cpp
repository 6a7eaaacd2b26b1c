/*
 * Tests sound output against Windows itself: the notification of a new default device, the waveOut
 * device, and the choice between waveOut and SDL. The notification is registered with the system,
 * but the tests call its client directly, so no device has to be changed by hand. The waveOut
 * tests open a real output and fail on a machine without one. Their callbacks may come from other
 * threads, so counters are atomic and waits have limits.
 */
#include <SDL3/SDL_hints.h>
#include <gmock/gmock.h>
#include <mmdeviceapi.h>

#include "os/objects.h"
#include "services/audio/audio.h"
#include "services/audio/system_device.h"
#include "services/audio/windows/device_notification.h"
#include "services/audio/windows/wave_out.h"
#include "tests/runtime/support/guest.h"

namespace ks::audio {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr std::uint32_t rate = 48000;

// Asks about once a millisecond until the limit, and once more at the end, so that a condition met
// during the last sleep still counts and a limit of 0 asks once.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    for (const auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms)) {
        if (condition())
            return true;
    }
    return condition();
}

TEST(AudioDeviceNotification, RegistersAndTellsOnlyOfTheConsoleRolesPlaybackDevice) {
    std::atomic<int> told = 0;
    DeviceNotification notice([&] { ++told; });
    ASSERT_EQ(notice.registration(), S_OK);

    IMMNotificationClient& client = notice.client();
    // Windows reports a change separately for each direction and role. Only playback with the
    // console role counts, so a single change of device is not told several times.
    const struct {
        EDataFlow flow;
        ERole role;
        bool tells;
    } changes[] = {{eRender, eMultimedia, false},
                   {eCapture, eConsole, false},
                   {eRender, eConsole, true},
                   {eRender, eCommunications, false},
                   {eRender, eConsole, true}};
    int expected = 0;
    for (const auto& [flow, role, tells] : changes) {
        const std::string console = test::console_of([&] {
            EXPECT_EQ(client.OnDefaultDeviceChanged(flow, role, L"{0.0.0.00000000}.{1}"), S_OK);
        });
        expected += tells;
        // The count is compared right after the call, so the callback must have run before
        // OnDefaultDeviceChanged returns.
        EXPECT_EQ(told, expected) << flow << " " << role;
        if (tells)
            EXPECT_THAT(console, HasSubstr("the Windows default output device changed"));
        else
            EXPECT_THAT(console, IsEmpty()) << flow << " " << role;
    }
    EXPECT_EQ(notice.changes(), 2);

    void* object = nullptr;
    EXPECT_EQ(client.QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, &client);
    constexpr GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The pointer still holds the client from the query before, so the null below shows that a
    // refused query clears it, as COM requires.
    EXPECT_EQ(client.QueryInterface(other, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST(AudioDeviceNotification, SaysWhyItIsNotAvailable) {
    // An identifier for which no class is registered. It takes the place of the system's
    // enumerator, so that creating it fails with 0x80040154.
    constexpr GUID unregistered = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    std::optional<DeviceNotification> notice;
    // The message is printed by the constructor, so the notice is built inside the capture; the
    // optional keeps it alive afterwards.
    const std::string console = test::console_of([&] {
        notice.emplace([] { ADD_FAILURE() << "a change told without a registration"; },
                       unregistered);
        EXPECT_EQ(notice->registration(), REGDB_E_CLASSNOTREG);
    });
    EXPECT_EQ(console,
              "nn::audio: the Windows device notification is not available (0x80040154): output "
              "device changes are not reported\n");
}

// Muted, the game still hears of a new default device: the notification registers with the
// system's enumerator as it does with a device open, and what the enumerator tells reaches the
// game.
TEST(AudioDeviceNotification, ReachesTheGameWithTheSoundMuted) {
    constexpr core::GuestAddress event = 0x2000;
    const auto is_signalled = [&] {
        return os::os_object_find<os::Event>(event).wait(os::deadline_after(0ms));
    };
    DeviceNotification* started = nullptr;
    test::Guest guest;
    // The service gets a function that makes the notice, not the notice itself. The wrapper keeps
    // a pointer to what is made, so that the test can speak for Windows.
    audio_install({.mute = true}, [&](std::function<void()> on_change) {
        std::unique_ptr<DefaultDeviceNotice> notice =
            notify_default_device_changes(std::move(on_change));
        started = dynamic_cast<DeviceNotification*>(notice.get());
        return notice;
    });
    // Installing alone registers nothing; the notice is made when the game acquires the event.
    EXPECT_EQ(started, nullptr);
    ASSERT_EQ(guest.call<int>("nn::audio::AcquireAudioDeviceNotificationForOutput", event), 0);
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->registration(), S_OK);
    EXPECT_TRUE(is_signalled());  // once as it is acquired
    EXPECT_FALSE(is_signalled());
    // The console is captured only to keep the line out of the test's output.
    test::console_of([&] {
        started->client().OnDefaultDeviceChanged(eRender, eConsole, L"{0.0.0.00000000}.{1}");
    });
    EXPECT_TRUE(is_signalled());
    // The installed function refers to the local started, so another install replaces it before
    // this scope ends.
    audio_install({});
}

TEST(AudioWaveOut, PlaysItsBuffersInOrderAndGivesThemAllBackAtAReset) {
    std::atomic<int> told = 0;
    auto opened = WaveOut::open(rate, [&] { ++told; });
    ASSERT_TRUE(opened) << "waveOutOpen failed: " << opened.error();
    WaveOut& device = **opened;
    // Volume 0 keeps the test silent; buffers are still played and take their time.
    device.set_volume(0);

    const std::vector<Frame> ten_ms(rate / 100);
    std::vector<Device::Ticket> tickets;
    // Five buffers of 480 frames are queued before playback is switched on, so the first cannot be
    // done yet.
    for (int buffer = 0; buffer < 5; ++buffer)
        tickets.push_back(device.write(ten_ms).value());
    EXPECT_FALSE(device.is_done(tickets.front()));
    device.set_playing(true);
    EXPECT_TRUE(within(2s, [&] { return device.is_done(tickets.back()); }));
    // The last buffer was waited for, and buffers finish in order, so the others must be done
    // without further waiting.
    EXPECT_TRUE(std::ranges::all_of(tickets, [&](auto ticket) { return device.is_done(ticket); }));
    EXPECT_GT(told, 0);
    // 1920 of the 2400 frames written are enough, as the reported position may lag behind the
    // finished buffers.
    EXPECT_GE(device.position(), ten_ms.size() * 4);

    device.set_playing(false);
    // Paused again, the device holds this buffer. The reset gives it back unplayed and sets the
    // position to 0.
    const std::vector<Frame> a_second(rate);
    const Device::Ticket held = device.write(a_second).value();
    EXPECT_FALSE(device.is_done(held));
    device.reset();
    EXPECT_TRUE(device.is_done(held));
    EXPECT_EQ(device.position(), 0u);
}

TEST(AudioWaveOut, RefusesTheHeaderPastWhatItHolds) {
    auto opened = WaveOut::open(rate, [] {});
    ASSERT_TRUE(opened) << "waveOutOpen failed: " << opened.error();
    const std::vector<Frame> ten_ms(rate / 100);
    // The device has room for 256 buffers. Nothing is playing, so none comes free during the loop,
    // and after the reset there is room again.
    for (int buffer = 0; buffer < 256; ++buffer)
        ASSERT_TRUE((*opened)->write(ten_ms)) << buffer;
    EXPECT_EQ((*opened)->write(ten_ms), std::unexpected(Device::Error::queue_full));
    (*opened)->reset();
    EXPECT_TRUE((*opened)->write(ten_ms));
}

TEST(AudioSystemDevice, TakesWaveOutUnlessSdlIsAskedFor) {
    // The dummy driver lets the SDL case run without sound hardware; it has no bearing on waveOut.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    const struct {
        bool sdl;
        const char *device, *said;
    } cases[] = {{false, "waveOut device open", "output devices, Windows prefers"},
                 {true, "SDL audio open", "nn::audio: SDL audio dummy, 48000 Hz, 2 channels"}};
    for (const auto& [sdl, expected, said] : cases) {
        std::unique_ptr<Device> device;
        const std::string console = test::console_of(
            [&] { device = system_device_opener({.sdl = sdl, .volume = 0})(rate, [] {}); });
        ASSERT_NE(device, nullptr) << expected;
        EXPECT_STREQ(device->description(), expected);
        EXPECT_THAT(console, HasSubstr(said));
        // Both kinds of device report the volume, here the 0 from the settings.
        EXPECT_THAT(console, HasSubstr("nn::audio: host volume 0% (test copy: silent"));
    }
}

}  // namespace
}  // namespace ks::audio
