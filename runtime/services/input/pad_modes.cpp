#include "services/input/pad_modes.h"

#include "base/env.h"
#include "core/trace.h"
#include "services/input/input.h"

namespace ks::input {
namespace {

using core::buffered_printf;

constexpr int exit_done = 0, exit_failed = 1, exit_usage = 2;

std::vector<DeviceStatus> scan(SdlPads& pads) {
    pads.pad_config_reload(true);
    return pads.devices();
}

// Some devices take a moment to show up.
bool start(SdlPads& pads, Clock& clock) {
    if (!pads.pad_sdl_init())
        return false;
    clock.sleep(800ms);
    return true;
}

void pad_list_devices(std::span<const DeviceStatus> devices) {
    for (const DeviceStatus& device : devices) {
        if (!device.traits) {
            buffered_printf("  (ignored) \"%s\" GUID %s\n", device.name, device.guid);
            continue;
        }
        const DeviceTraits& traits = *device.traits;
        buffered_printf(
            "  player %d: \"%s\"\n    GUID %s   type %s   SDL mapping: %s   buttons %d "
            "axes %d hats %d   %s%s%s\n",
            device.player + 1, device.name, device.guid,
            traits.is_gamepad ? traits.type : "raw joystick",
            traits.is_gamepad ? "yes" : "NO (guessed layout; use --pad-map)", traits.buttons,
            traits.axes, traits.hats, traits.wireless ? "wireless" : "wired/unknown",
            traits.has_sensors() ? "   gyro+accel" : "", traits.has_rumble ? "   rumble" : "");
    }
}

// What must change for a device to get a new line: the jitter of a stick does not count.
struct Activity {
    std::vector<pad_source> sources;
    std::array<std::int32_t, 4> coarse_axes{};

    static Activity of(const DeviceStatus& device) {
        constexpr std::int32_t step = 4096;
        const auto [buttons, left, right] = device.controls;
        return {device.active_sources,
                {left.x / step, left.y / step, right.x / step, right.y / step}};
    }

    bool operator==(const Activity&) const = default;
};

void print_activity(const DeviceStatus& device) {
    const auto [buttons, left, right] = device.controls;
    std::string sources, names;
    for (const pad_source source : device.active_sources)
        sources += " " + pad_source_name(source);
    for (std::size_t button = 0; button < button_count; ++button) {
        if (buttons & mask(Button(button)))
            names.append(" ").append(button_names[button]);
    }
    buffered_printf("  player %d  sources:%s   ->  Pro buttons:%s   L(%d,%d) R(%d,%d)\n",
                    device.player + 1, sources, names, left.x, left.y, right.x, right.y);
}

std::optional<DeviceStatus> wait_for_device(SdlPads& pads, Clock& clock, int player) {
    constexpr int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        for (const DeviceStatus& device : scan(pads)) {
            if (device.player == player)
                return device;
        }
        if (round == 0)
            buffered_printf("pad-map: waiting for a pad on player %d (10 s)...\n", player + 1);
        clock.sleep(100ms);
    }
    return std::nullopt;
}

// A raw joystick's triggers rest at one end of their axes, which looks like a held source.
bool is_resting(const DeviceStatus& at_start, pad_source source) {
    return source.raw && source.is_axis() &&
           std::ranges::count(at_start.active_sources, source) != 0;
}

// What is still held from the last question is no answer to this one.
std::optional<pad_source> pad_wait_source(SdlPads& pads, Clock& clock,
                                          const DeviceStatus& at_start) {
    bool released = false;
    for (const Time deadline = clock.now() + 8s; clock.now() < deadline;) {
        for (DeviceStatus& device : scan(pads)) {
            if (device.id != at_start.id)
                continue;
            std::erase_if(device.active_sources,
                          [&](pad_source source) { return is_resting(at_start, source); });
            if (device.active_sources.empty())
                released = true;
            else if (released)
                return device.active_sources.front();
        }
        clock.sleep(released ? 10ms : 20ms);
    }
    return std::nullopt;
}

PadMapping ask_for_mapping(SdlPads& pads, Clock& clock, const DeviceStatus& at_start) {
    using enum Button;
    constexpr std::string_view axis_questions[] = {
        "LEFT stick pushed RIGHT", "LEFT stick pushed DOWN", "RIGHT stick pushed RIGHT",
        "RIGHT stick pushed DOWN"};
    PadMapping mapping;
    for (const Button button :
         {a, b, x, y, l, r, zl, zr, plus, minus, stick_l, stick_r, up, down, left, right}) {
        buffered_printf("  press %-8s ... ", button_names[index_of(button)]);
        const std::optional<pad_source> source = pad_wait_source(pads, clock, at_start);
        if (source)
            mapping.buttons[index_of(button)] = std::vector{*source};
        buffered_printf("%s\n", source ? pad_source_name(*source) : "skipped");
    }
    for (std::size_t axis = 0; axis < mapping.axes.size(); ++axis) {
        buffered_printf("  move the %s ... ", axis_questions[axis]);
        const std::optional<pad_source> half = pad_wait_source(pads, clock, at_start);
        if (!half || !half->is_axis_half()) {
            buffered_printf("skipped\n");
            continue;
        }
        const bool inverted = half->kind == pad_source::Kind::negative_half;
        mapping.axes[axis] = {half->whole(), inverted};
        buffered_printf("%s%s\n", pad_source_name(half->whole()), inverted ? " (inverted)" : "");
    }
    return mapping;
}

// Nothing if the option is absent, and an empty text if it has no value.
std::optional<const char*> option_value(std::span<char* const> arguments, std::string_view option) {
    const auto found = std::ranges::find(arguments, option);
    if (found == arguments.end())
        return std::nullopt;
    const bool has_value =
        found + 1 != arguments.end() && !std::string_view(found[1]).starts_with("--");
    return has_value ? found[1] : "";
}

}  // namespace

int run_pad_test(SdlPads& pads, const PadConfig& config, Clock& clock, Seconds time) {
    if (!start(pads, clock))
        return exit_failed;
    std::vector<DeviceStatus> devices = scan(pads);
    buffered_printf("pad-test: devices SDL sees (config %s):\n", config.path());
    pad_list_devices(devices);
    const bool stops = time > 0s;
    buffered_printf("pad-test: press buttons / move sticks; plug and unplug pads. %s\n",
                    stops ? "Stops by itself." : "Ctrl+C to stop.");

    std::map<JoystickId, Activity> shown;
    for (const Time begin = clock.now(); !stops || clock.now() - begin < time; clock.sleep(8ms)) {
        const std::size_t known = std::exchange(devices, scan(pads)).size();
        if (devices.size() != known) {
            buffered_printf("pad-test: %d device(s)\n", devices.size());
            pad_list_devices(devices);
        }
        for (const DeviceStatus& device : devices) {
            const Activity activity = Activity::of(device);
            if (std::exchange(shown[device.id], activity) != activity)
                print_activity(device);
        }
    }
    return exit_done;
}

int run_pad_map(SdlPads& pads, PadConfig& config, Clock& clock, int player_number) {
    const int player = player_numbered(player_number);
    if (player == no_player) {
        buffered_printf("pad-map: player must be 1..8\n");
        return exit_usage;
    }
    if (!start(pads, clock))
        return exit_failed;
    const std::optional<DeviceStatus> device = wait_for_device(pads, clock, player);
    if (!device) {
        buffered_printf("pad-map: no device on player %d. Devices:\n", player_number);
        pad_list_devices(pads.devices());
        return exit_failed;
    }
    buffered_printf(
        "pad-map: \"%s\" GUID %s (%s). Press the button named; it is skipped (default kept) after "
        "8 s.\n",
        device->name, device->guid,
        device->traits->is_gamepad ? "SDL gamepad: names like south/east" : "raw joystick");

    const PadMapping mapping = ask_for_mapping(pads, clock, *device);
    const Result<> written = config.pad_map_write_device(device->guid, device->name, mapping);
    if (!written) {
        buffered_printf("pad-map: cannot write %s: %s\n", config.path(), written.error());
        return exit_failed;
    }
    buffered_printf(
        "pad-map: written to %s ([device %s]); a running game picks it up within a second.\n",
        config.path(), device->guid);
    return exit_done;
}

int pad_test_main(std::span<char* const> arguments) {
    const std::optional<const char*> player = option_value(arguments, "--pad-map");
    const bool tests = env::is_set("KS_PAD_TEST") ||
                       (!arguments.empty() && std::string_view(arguments[0]) == "--pad-test");
    if (!player && !tests)
        return -1;

    const Switches switches = Switches::from_environment();
    Clock clock;
    PadConfig config(switches);
    SdlPads pads(switches, config, clock);
    if (player)
        return run_pad_map(pads, config, clock, **player != '\0' ? std::atoi(*player) : 1);
    return run_pad_test(pads, config, clock,
                        Seconds(std::atof(option_value(arguments, "--seconds").value_or(""))));
}

}  // namespace ks::input
