// The device and its builder, and the debug labels of every kind of object.
#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

// Lies in the storage that the game reserves for its builder, and sets_defaults writes all of it,
// so it must not outgrow that storage.
struct DeviceBuilder {
    std::uint32_t flags = 0;
};

// The guest's device gets no host record. Its address is merely remembered, for the builders'
// getters to answer.
bool initialize(GuestAddress object) {
    front_end().api_device = object;
    return true;
}

// Clears the address only if it is still this device's. If the game has initialized device B
// since, finalizing device A leaves B in place. A failed exchange overwrites just the local
// parameter.
void finalize(GuestAddress object) { front_end().api_device.compare_exchange_strong(object, 0); }

// The device is remembered once for a whole group of builders, not for each builder. A null device
// is ignored, so the last real one stays.
template <auto remembered>
void set_device(GuestAddress /*builder*/, GuestAddress object) {
    if (object != 0)
        front_end().*remembered = object;
}

// Takes no builder, because the answer is the same for each one in the group.
template <auto remembered>
GuestAddress get_device() {
    return front_end().*remembered;
}

// The modes belong to the one host device, so the guest device that is passed makes no difference.
template <auto mode>
void set_mode(GuestAddress /*device*/, std::uint32_t value) {
    device().modes.*mode = value;
}

template <auto mode>
std::uint32_t get_mode() {
    return device().modes.*mode;
}

void get_integer(const Ctx& c, GuestAddress /*device*/, std::uint32_t parameter,
                 std::int32_t* value) {
    // The caller's address is used only for the trace line that the first query of a parameter
    // prints.
    write_out(value, front_end().device_info.query(parameter, core::guest_caller(c)));
}

std::uint64_t get_timestamp(GuestAddress /*device*/, const gfx::CounterReport* report) {
    // The report's timestamp is answered as it stands, with no conversion here.
    return copy_of(report).timestamp;
}

// The counter is atomic and incremented before it is read, so the first id is 1 and two threads
// calling at once get different ids.
std::int32_t generate_debug_domain_id() { return ++front_end().debug_domains; }

void apply_deferred_finalizes() {
    // The renderer may be reached only on the render thread. Waiting for the job means that the
    // finalizes have been applied when the game's call returns.
    device().render_thread.nvn_job_run_and_wait(gfx::JobKind::apply_finalizes,
                                                [] { device().renderer().apply_finalizes(); });
}

// Labels are kept by guest address, so this works for objects with or without a host record. A
// null text is stored as an empty one.
void set_label(GuestAddress object, const char* text) {
    device().labels.nvn_label_set(object, text ? text : "");
}

// The renderer passes these on to the driver's debugger.
template <class Object>
void set_renderer_label(const Object* object, const char* text) {
    set_label(core::guest_address(object), text);
    // The flag is raised after the text has been stored. An object without a record still gets its
    // label, but has no flag to set.
    if (auto* record = record_of(object))
        record->labelled = true;
}

// Like every command-buffer entry point, it works on one that was never initialised.
void set_command_buffer_label(CommandBufferObject& object, const char* text) {
    // Called only for its effect, which is to attach a record if there is none; the result is not
    // needed.
    buffer_of(object);
    set_label(object.address(), text);
}

// There are two groups. Queue, window, texture and sampler builders share api_device, which
// nvnDeviceInitialize sets too; memory pool and buffer builders share memory_device. A device set
// on a texture builder is therefore also what a queue builder answers.
constexpr auto sets_api_device = handler<set_device<&FrontEnd::api_device>>;
constexpr auto gets_api_device = handler<get_device<&FrontEnd::api_device>>;
constexpr auto sets_memory_device = handler<set_device<&FrontEnd::memory_device>>;
constexpr auto gets_memory_device = handler<get_device<&FrontEnd::memory_device>>;

constexpr host_handler_entry rows[] = {
    {"nvnDeviceBuilderSetDefaults", sets_defaults<DeviceBuilder>},
    {"nvnDeviceBuilderSetFlags", sets<&DeviceBuilder::flags>},
    {"nvnDeviceBuilderGetFlags", gets<&DeviceBuilder::flags>},

    {"nvnDeviceInitialize", handler<initialize>},
    {"nvnDeviceFinalize", handler<finalize>},
    {"nvnDeviceGetInteger", handler<get_integer>},
    {"nvnDeviceSetWindowOriginMode", handler<set_mode<&gfx::DeviceModes::window_origin>>},
    {"nvnDeviceGetWindowOriginMode", handler<get_mode<&gfx::DeviceModes::window_origin>>},
    {"nvnDeviceSetDepthMode", handler<set_mode<&gfx::DeviceModes::depth>>},
    {"nvnDeviceGetDepthMode", handler<get_mode<&gfx::DeviceModes::depth>>},
    {"nvnDeviceGetCurrentTimestampInNanoseconds", handler<gfx::nvn_timestamp>},
    {"nvnDeviceGetTimestampInNanoseconds", handler<get_timestamp>},
    {"nvnDeviceGenerateDebugDomainId", handler<generate_debug_domain_id>},
    {"nvnDeviceApplyDeferredFinalizes", handler<apply_deferred_finalizes>},

    {"nvnQueueBuilderSetDevice", sets_api_device},
    {"nvnQueueBuilderGetDevice", gets_api_device},
    {"nvnWindowBuilderSetDevice", sets_api_device},
    {"nvnWindowBuilderGetDevice", gets_api_device},
    {"nvnTextureBuilderSetDevice", sets_api_device},
    {"nvnTextureBuilderGetDevice", gets_api_device},
    {"nvnSamplerBuilderSetDevice", sets_api_device},
    {"nvnSamplerBuilderGetDevice", gets_api_device},
    {"nvnMemoryPoolBuilderSetDevice", sets_memory_device},
    {"nvnMemoryPoolBuilderGetDevice", gets_memory_device},
    {"nvnBufferBuilderSetDevice", sets_memory_device},
    {"nvnBufferBuilderGetDevice", gets_memory_device},

    {"nvnDeviceSetDebugLabel", handler<set_label>},
    {"nvnSyncSetDebugLabel", handler<set_label>},
    {"nvnQueueSetDebugLabel", handler<set_label>},
    {"nvnSamplerSetDebugLabel", handler<set_label>},
    {"nvnSamplerPoolSetDebugLabel", handler<set_label>},
    {"nvnTexturePoolSetDebugLabel", handler<set_label>},
    {"nvnWindowSetDebugLabel", handler<set_label>},
    {"nvnCommandBufferSetDebugLabel", handler<set_command_buffer_label>},
    {"nvnMemoryPoolSetDebugLabel", handler<set_label>},
    {"nvnBufferSetDebugLabel", handler<set_label>},
    {"nvnTextureSetDebugLabel", handler<set_renderer_label<TextureObject>>},
    {"nvnProgramSetDebugLabel", handler<set_renderer_label<ProgramObject>>},
};

}  // namespace

const core::HandlerTable device_calls = rows;

}  // namespace ks::nvn
