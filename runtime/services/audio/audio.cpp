/*
 * Answers the game's audio output calls by passing them to one shared Outputs object, which knows
 * each output by the guest address of the game's own object. The game opens an output, appends
 * buffers to it, starts it and asks for the buffers that have been released. Word of a new default
 * device takes a separate path, through an event that the game hands over once. audio_install
 * builds the shared service before it registers the handlers, which use it without a check.
 */
#include "services/audio/audio.h"

#include <algorithm>

#include "core/registry.h"
#include "core/result_code.h"
#include "core/trace.h"
#include "os/objects.h"
#include "services/audio/opus_decoder.h"
#include "services/audio/outputs.h"
#include "services/audio/system_device.h"

namespace ks::audio {
namespace {

using core::guest_caller;
using core::handler;
using core::ResultCode;

constexpr std::uint32_t audio_module = 153;
constexpr ResultCode already_acquired = core::result_code(audio_module, 2);
constexpr ResultCode too_many_outputs = core::result_code(audio_module, 14);

// Zero fields, as initialize_parameter leaves them, are passed on to Outputs as they are.
struct AudioOutParameter {
    std::uint32_t sample_rate;
    std::uint16_t channels;
    std::uint16_t reserved;
};

// The game holds this object and reads it back through the getters, so the order and width of the
// members must stay.
struct AudioOutBuffer {
    GuestAddress link;
    const std::uint8_t* data;
    std::uint64_t buffer_size;
    std::uint64_t data_size;
    std::uint64_t reserved;
};

struct AudioDeviceName {
    char text[256];
};

enum class AudioOutState { started, stopped };
constexpr int sample_format_int16 = 2;

// The order matters: the first entry is the active device, and a short list gives the game the
// first names.
constexpr AudioDeviceName device_names[] = {
    {"AudioTvOutput"}, {"AudioStereoJackOutput"}, {"AudioBuiltInSpeakerOutput"}};
constexpr const AudioDeviceName& active_device = device_names[0];

// Members are destroyed in reverse order, so the device notice ends before the outputs do.
struct Service {
    Service(const Settings& settings, DeviceNoticeMaker notify)
        : outputs(settings, system_device_opener(settings)), notify(std::move(notify)) {}

    Outputs outputs;
    const DeviceNoticeMaker notify;
    // Set by the first acquisition and not cleared by any handler, so one service grants the
    // notification once.
    std::atomic<bool> notification_acquired = false;
    std::unique_ptr<DefaultDeviceNotice> device_notice;
};

std::unique_ptr<Service> service;

void initialize_parameter(AudioOutParameter& parameter) { parameter = {}; }

// Any refusal by Outputs reaches the game as too many outputs. An event address of 0 stands for no
// event, as `open` passes it.
ResultCode open_with_event(Ctx& c, GuestAddress out, GuestAddress event,
                           const AudioOutParameter& asked) {
    return service->outputs.open(out, event, {asked.sample_rate, asked.channels}, guest_caller(c))
               ? ResultCode::success
               : too_many_outputs;
}

ResultCode open(Ctx& c, GuestAddress out, const AudioOutParameter& asked) {
    return open_with_event(c, out, 0, asked);
}

ResultCode start(GuestAddress out) {
    service->outputs.start(out);
    return ResultCode::success;
}

void stop(GuestAddress out) { service->outputs.stop(out); }
void close(GuestAddress out) { service->outputs.close(out); }

// There is no third state: whatever Outputs does not call started is reported as stopped.
AudioOutState state(GuestAddress out) {
    return service->outputs.is_started(out) ? AudioOutState::started : AudioOutState::stopped;
}

int channel_count(GuestAddress out) { return service->outputs.format(out).channels; }
int sample_rate(GuestAddress out) { return service->outputs.format(out).sample_rate; }
const char* output_name() { return "DeviceOut"; }

void set_buffer_info(AudioOutBuffer& buffer, const std::uint8_t* data, std::uint64_t buffer_size,
                     std::uint64_t data_size) {
    // The members not named here, `link` and `reserved`, become zero.
    buffer = {.data = data, .buffer_size = buffer_size, .data_size = data_size};
}

const std::uint8_t* buffer_data(const AudioOutBuffer& buffer) { return buffer.data; }
std::uint64_t buffer_data_size(const AudioOutBuffer& buffer) { return buffer.data_size; }

// A null buffer, or one without data, is passed on as an empty view instead of being refused here.
// The buffer's guest address goes along with the samples, since the game deals in addresses when
// it asks for released buffers.
bool append_buffer(Ctx& c, GuestAddress out, const AudioOutBuffer* buffer) {
    const ByteView pcm =
        buffer && buffer->data ? ByteView(buffer->data, buffer->data_size) : ByteView();
    return service->outputs.append(out, core::guest_address(buffer), pcm, guest_caller(c));
}

GuestAddress get_released_buffer(Ctx& c, GuestAddress out) {
    return service->outputs.take_released(out, guest_caller(c));
}

// The flag is exchanged before the event is touched, so a second call gets the error and leaves
// both its event and the running notice alone.
ResultCode acquire_notification(GuestAddress event) {
    if (service->notification_acquired.exchange(true))
        return already_acquired;
    // The event starts out signalled, so the game's first wait returns at once and it looks at the
    // device. With automatic clearing that wait uses up the signal, and the next one waits for a
    // real change.
    os::os_object_reset(event, os::ClearMode::automatic);
    os::os_object_signal(event);
    // Whatever the device, even with none: the notice only tells the game of the change.
    service->device_notice = service->notify([event] { os::os_object_signal(event); });
    return ResultCode::success;
}

void get_active_device_name(AudioDeviceName& name) { name = active_device; }

int list_device_names(AudioDeviceName* names, int room) {
    // Negative room counts as 0 and excess room is cut to the table: room 2 copies two names, room
    // 10 copies three.
    const int count = std::clamp<int>(room, 0, std::size(device_names));
    std::copy_n(device_names, count, names);
    return count;
}

void set_output_volume(const char* device, float volume) {
    constexpr float loudest = 4;
    // The length is bounded by the 256 bytes of a device name, so a name without a terminator is
    // not read past its end.
    const std::string_view name(device, strnlen(device, sizeof(AudioDeviceName)));
    core::trace_printf("nn::audio: SetAudioDeviceOutputVolume(%s, %g)\n", name, volume);
    // Names other than the active device's, and volumes outside 0 to 4, change nothing. NaN fails
    // the comparisons and is dropped as well.
    if (name == active_device.text && volume >= 0 && volume <= loudest)
        service->outputs.set_gain(volume);
}

// The two forms of OpenDefaultAudioOut share a name, so their entries spell out the parameters to
// tell them apart.
constexpr core::host_handler_entry handlers[] = {
    {"nn::audio::InitializeAudioOutParameter", handler<initialize_parameter>},
    {"nn::audio::OpenDefaultAudioOut(nn::audio::AudioOut*, nn::os::SystemEvent*, "
     "nn::audio::AudioOutParameter const&)",
     handler<open_with_event>},
    {"nn::audio::OpenDefaultAudioOut(nn::audio::AudioOut*, nn::audio::AudioOutParameter const&)",
     handler<open>},
    {"nn::audio::StartAudioOut", handler<start>},
    {"nn::audio::StopAudioOut", handler<stop>},
    {"nn::audio::CloseAudioOut", handler<close>},
    {"nn::audio::GetAudioOutState", handler<state>},
    {"nn::audio::GetAudioOutChannelCount", handler<channel_count>},
    {"nn::audio::GetAudioOutSampleRate", handler<sample_rate>},
    {"nn::audio::GetAudioOutSampleFormat", core::returns<sample_format_int16>},
    {"nn::audio::GetAudioOutName", handler<output_name>},

    {"nn::audio::SetAudioOutBufferInfo", handler<set_buffer_info>},
    {"nn::audio::GetAudioOutBufferDataPointer", handler<buffer_data>},
    {"nn::audio::GetAudioOutBufferDataSize", handler<buffer_data_size>},
    {"nn::audio::AppendAudioOutBuffer", handler<append_buffer>},
    {"nn::audio::GetReleasedAudioOutBuffer", handler<get_released_buffer>},

    {"nn::audio::AcquireAudioDeviceNotificationForOutput", handler<acquire_notification>},
    {"nn::audio::GetActiveAudioDeviceName", handler<get_active_device_name>},
    {"nn::audio::ListAudioDeviceName", handler<list_device_names>},
    {"nn::audio::SetAudioDeviceOutputVolume", handler<set_output_volume>},
};

}  // namespace

// The service comes first because a registered handler dereferences it at once.
void audio_install(const Settings& settings, DeviceNoticeMaker notify) {
    service = std::make_unique<Service>(settings, std::move(notify));
    core::register_handlers(handlers);
    opus_install(settings.opus_library);
}

// Gives an empty string before audio_install has run, so an early exit can ask for the report too.
std::string audio_report() { return service ? service->outputs.report() : std::string(); }

}  // namespace ks::audio
