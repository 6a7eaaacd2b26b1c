/*
 * Turns the text of the settings file into a PadSettings record. Each line becomes an Entry, and
 * the function for its section stores the value; a bad value leads to a fallback, a warning or no
 * change, but does not stop the parse. The general, players and keyboard sections are read in a
 * first pass and the devices in a second, since each device starts as a copy of the general
 * settings. Warnings gather in the record for the caller to print. The setters of PadConfig use
 * the small parsers at the end to check values before they write them.
 */
#include "services/input/settings/pad_settings.h"

#include <cmath>

#include "base/ini.h"
#include "services/input/settings/names.h"

namespace ks::input {
namespace {

// Whatever goes beyond these limits is dropped without a warning.
constexpr std::size_t most_devices = 64, most_ignored = 16, most_sources = 4;
constexpr std::size_t longest_device_name = 79;

struct Entry {
    std::string_view key, value;

    bool is(std::string_view name) const { return equal_ignoring_case(key, name); }
    // Any word but these four means on, and so does an empty value.
    bool is_on() const { return !is_one_of(value, {"off", "0", "no", "false"}); }
};

Entry entry_of(const ini::Line& line) {
    std::size_t end = line.value.size();
    // A comment mark counts only after a space or tab, and the earliest one ends the value: "E ;
    // use" becomes "E", while "a#b" stays whole. Where a mark is absent, find gives npos, which
    // min passes over.
    for (const char* comment : {" ;", "\t;", " #", "\t#"})
        end = std::min(end, line.value.find(comment));
    return {line.key, trim(line.value.substr(0, end))};
}

// atof needs a terminated string, which a view need not be, hence the copy. Text that does not
// begin with a number gives 0.
double number_in(std::string_view text) { return std::atof(std::string(text).c_str()); }

std::optional<std::size_t> find_slot(std::string_view name) {
    for (std::size_t slot = 0; slot < slot_count; ++slot) {
        if (equal_ignoring_case(key_slots[slot].name, name))
            return slot;
    }
    return std::nullopt;
}

// Never gives automatic: words other than the two for labels mean positional. read_tuning handles
// auto before it calls this.
Layout fixed_layout(std::string_view word) {
    return is_one_of(word, {"labels", "label"}) ? Layout::labels : Layout::positional;
}

// The keys that [general] and the devices' sections share.
void read_tuning(pad_device_settings& device, Entry entry) {
    constexpr std::pair<std::string_view, float pad_device_settings::*> numbers[] = {
        {"deadzone", &pad_device_settings::deadzone},
        {"outer_zone", &pad_device_settings::outer_zone},
        {"trigger_threshold", &pad_device_settings::trigger_threshold},
        {"rumble_strength", &pad_device_settings::rumble_strength},
    };
    for (const auto& [name, member] : numbers) {
        // A negative number leaves the earlier value in place. No upper limit is applied here.
        if (entry.is(name) && number_in(entry.value) >= 0)
            device.*member = number_in(entry.value);
    }
    if (entry.is("layout"))
        device.layout =
            is_one_of(entry.value, {"auto"}) ? Layout::automatic : fixed_layout(entry.value);
    if (entry.is("rumble"))
        device.rumble = entry.is_on();
}

std::vector<pad_source> parse_sources(std::string_view text) {
    std::vector<pad_source> sources;
    for (const std::string_view name : split(text, ',')) {
        // Unknown names become the empty source and are skipped, so the result may be an empty
        // list. A button with an empty list has no source at all, unlike a button without a list.
        const pad_source source = pad_parse_source(trim(name)).value_or(pad_source{});
        if (source != pad_source{} && sources.size() < most_sources)
            sources.push_back(source);
    }
    return sources;
}

// take_prefix shortens the key, which is why the entry comes by value: map.ZL is looked up as ZL,
// and the caller's entry stays whole. A second line for the same button replaces the first.
void read_mapping(PadMapping& mapping, Entry entry) {
    if (take_prefix(entry.key, "map.")) {
        if (const auto button = find_name(button_names, entry.key))
            mapping.buttons[*button] = parse_sources(entry.value);
    } else if (take_prefix(entry.key, "invert.")) {
        if (const auto axis = find_name(stick_axis_names, entry.key))
            mapping.axes[*axis].inverted = entry.is_on();
    } else if (take_prefix(entry.key, "axis.")) {
        const auto axis = find_name(stick_axis_names, entry.key);
        const auto source = pad_parse_source(entry.value);
        // The empty source clears the axis, so that it is treated as not set. A name that does not
        // parse leaves the earlier source.
        if (axis && source)
            mapping.axes[*axis].source = source != pad_source{} ? source : std::nullopt;
    }
}

void read_general(PadSettings& settings, Entry entry) {
    if (entry.is("input")) {
        // The position of the word is the enumerator's value. An unknown word gives 0, the first
        // one in the list.
        settings.input = InputMode(find_name(input_mode_names, entry.value).value_or(0));
    } else if (entry.is("button_prompts")) {
        settings.button_prompts =
            PromptStyle(find_name(prompt_style_names, entry.value).value_or(0));
    } else if (entry.is("swap_confirm")) {
        // Unlike the other switches, this one needs the exact word on. Everything else means off.
        settings.swap_confirm = is_one_of(entry.value, {"on"});
    } else if (entry.is("bind_controls")) {
        settings.bind_controls = pad_parse_bind_controls(entry.value);
    } else if (entry.is("ignore")) {
        if (settings.ignored.size() < most_ignored)
            settings.ignored.push_back(to_lower(entry.value));
    } else if (find_slot(entry.key)) {
        // Names such as A or ZL only mean something under [keyboard], so here they hint at a line
        // under the wrong heading.
        settings.warnings +=
            fmt::format("nn::pad: [general] \"{} = {}\" belongs under [keyboard], ignored\n",
                        entry.key, entry.value);
    } else {
        // Keys that nothing recognises end here and are passed over in silence.
        read_tuning(settings.general, entry);
    }
}

int player_in(std::string_view digit) {
    // Only a single character can name a player, so "auto" and "12" both give no_player.
    return digit.size() == 1 ? player_numbered(digit[0] - '0') : no_player;
}

void read_seat(PadSettings& settings, Entry entry) {
    const int player = take_prefix(entry.key, "player") ? player_in(entry.key) : no_player;
    if (player == no_player)
        return;
    // Both auto and none leave the GUID empty, and the flag tells them apart. Other text is taken
    // as a GUID in lower case, to match the keys of `devices`.
    settings.players[player] = {
        .guid = is_one_of(entry.value, {"none", "auto"}) ? "" : to_lower(entry.value),
        .none = is_one_of(entry.value, {"none"})};
}

Key pad_parse_key(std::string_view name, std::size_t slot, std::string& warnings) {
    const Key code = pad_key_name(name);
    // An empty name is not reported, because each binding with only one key passes one in as its
    // second.
    if (code == key::none && !is_one_of(name, {"", "none"}))
        warnings += fmt::format("nn::pad: [keyboard] {}: unknown key \"{}\" (ignored)\n",
                                key_slots[slot].name, name);
    return code;
}

void read_keyboard(PadSettings& settings, Entry entry) {
    KeyboardSettings& keyboard = settings.keyboard;
    if (entry.is("player")) {
        // For auto or an unreadable word player_in gives no_player, which max raises to index 0,
        // the first player. Only the word none keeps the keyboard from having a player.
        keyboard.player =
            is_one_of(entry.value, {"none"}) ? no_player : std::max(player_in(entry.value), 0);
    } else if (entry.is("mouse_camera")) {
        keyboard.mouse_camera = entry.is_on();
    } else if (entry.is("mouse_invert_y")) {
        keyboard.mouse_invert_y = entry.is_on();
    } else if (entry.is("mouse_sensitivity")) {
        keyboard.mouse_sensitivity =
            parse_mouse_sensitivity(entry.value).value_or(keyboard.mouse_sensitivity);
    } else if (const auto slot = find_slot(entry.key)) {
        // Without a comma, substr takes the whole value as the first key. "Q, E, R" splits into
        // "Q" and "E, R", and the latter is reported as unknown.
        const std::size_t comma = entry.value.find(',');
        const std::string_view second =
            comma != entry.value.npos ? entry.value.substr(comma + 1) : "";
        // Both keys are replaced together: A = F leaves the slot with F alone and drops the
        // default ENTER.
        keyboard.bindings[*slot] = {
            pad_parse_key(trim(entry.value.substr(0, comma)), *slot, settings.warnings),
            pad_parse_key(trim(second), *slot, settings.warnings)};
    }
}

void read_device(PadSettings& settings, const std::string& guid, const ini::Line& line) {
    // A full table turns away new devices only. Further lines for a device already in it still
    // count.
    if (!settings.devices.contains(guid) && settings.devices.size() == most_devices)
        return;
    // The general settings are copied in when the GUID is new. After that emplace returns the
    // existing record, so two sections with the same GUID add up.
    pad_device_settings& device = settings.devices.emplace(guid, settings.general).first->second;
    const Entry entry = entry_of(line);
    // A name is free text: what looks like a comment in it is part of it.
    if (entry.is("name"))
        device.name = trim(line.value).substr(0, longest_device_name);
    read_tuning(device, entry);
    read_mapping(device.mapping, entry);
}

std::string shared_key_warnings(const KeyboardSettings& keyboard) {
    std::string warnings;
    for (std::size_t first = 0; first < slot_count; ++first) {
        // Starting after `first` visits each pair of slots once. With L = E and Y still on E, the
        // warning says that 0x45 is bound to both Y and L. The bindings themselves stay, so the
        // key works for both.
        for (std::size_t second = first + 1; second < slot_count; ++second) {
            for (const Key code : keyboard.bindings[first]) {
                if (code != key::none && std::ranges::count(keyboard.bindings[second], code) != 0)
                    warnings +=
                        fmt::format("nn::pad: [keyboard] key 0x{:02x} is bound to both {} and {}\n",
                                    code, key_slots[first].name, key_slots[second].name);
            }
        }
    }
    return warnings;
}

}  // namespace

KeyboardSettings::KeyboardSettings() {
    // Slots that the file does not mention keep these keys, since read_keyboard only replaces
    // those it finds.
    std::ranges::transform(key_slots, bindings.begin(), &KeySlot::default_keys);
}

bool KeyboardSettings::pad_keyboard_is_default() const {
    // The player is not compared. The tolerance lets a sensitivity that is 1 but for rounding pass
    // as the default.
    return mouse_camera && !mouse_invert_y && std::abs(mouse_sensitivity - 1) <= 0.01f &&
           bindings == KeyboardSettings().bindings;
}

// The reference points into this record, so the caller has to hold the record while using it. The
// GUID must be in lower case.
const pad_device_settings& PadSettings::of_device(const std::string& guid) const {
    const auto found = devices.find(guid);
    return found != devices.end() ? found->second : general;
}

bool PadSettings::has_seat_for(std::string_view guid) const {
    // Seats set to auto or none have an empty GUID, so an empty argument would match them.
    return std::ranges::count(players, guid, &Seat::guid) != 0;
}

PadSettings parse_pad_settings(std::string_view text, std::string_view layout_override) {
    std::vector<ini::Line> lines = ini::parse(text);
    // Only entries remain, so a device heading with nothing beneath it makes no record.
    std::erase_if(lines, [](const ini::Line& line) { return line.kind != ini::Line::Kind::entry; });

    PadSettings settings;
    for (const ini::Line& line : lines) {
        if (equal_ignoring_case(line.section, "general"))
            read_general(settings, entry_of(line));
        else if (equal_ignoring_case(line.section, "players"))
            read_seat(settings, entry_of(line));
        else if (equal_ignoring_case(line.section, "keyboard"))
            read_keyboard(settings, entry_of(line));
    }
    // This has to happen between the two passes: devices then inherit the override, and a layout
    // line in a device's own section still wins over it.
    if (!layout_override.empty())
        settings.general.layout = fixed_layout(layout_override);

    // Devices start from the finished [general], wherever in the file that stands.
    for (const ini::Line& line : lines) {
        if (const auto guid = device_of_section(line.section))
            read_device(settings, *guid, line);
    }
    // Sharing can be judged only once all bindings are read, since a later line may replace an
    // earlier one.
    settings.warnings += shared_key_warnings(settings.keyboard);
    return settings;
}

std::optional<Rebinding> pad_parse_bind_controls(std::string_view text) {
    // Commas and blanks both separate names. `words` points into `list`, which therefore needs to
    // be a variable that lives as long.
    const std::string list = replace_all(text, ",", " ");
    const std::vector<std::string_view> words = split_words(list);
    // Too few names mean no rebinding, which is how the word game is understood. Names after the
    // last job are ignored.
    if (words.size() < button_count)
        return std::nullopt;
    Rebinding rebinding;
    std::bitset<button_count> used;
    for (std::size_t job = 0; job < button_count; ++job) {
        const std::string_view name = is_one_of(words[job], {"L3"})   ? "STICK_L"
                                      : is_one_of(words[job], {"R3"}) ? "STICK_R"
                                                                      : words[job];
        const auto button = find_name(button_names, name);
        // One unknown or repeated name rejects the whole list. As there are as many jobs as
        // buttons, an accepted list uses each button exactly once.
        if (!button || used[*button])
            return std::nullopt;
        used[*button] = true;
        // The place in the list is the job, and the name there is the button that does it. If the
        // list begins with B, A, button B does the job of A.
        rebinding[job] = Button(*button);
    }
    return rebinding;
}

std::optional<float> parse_mouse_sensitivity(std::string_view text) {
    constexpr double too_low = 0.01, highest = 20;
    const double value = number_in(text);
    // The lower bound is excluded and the upper one included. Text without a number gives 0 and is
    // refused as well.
    return value > too_low && value <= highest ? std::optional<float>(value) : std::nullopt;
}

std::optional<std::string> device_of_section(std::string_view section) {
    // take_prefix has removed the word before trim sees the rest, so "Device  03AB" gives "03ab".
    // The lower case makes GUIDs comparable however they were typed.
    return take_prefix(section, "device ") ? std::optional(to_lower(trim(section))) : std::nullopt;
}

}  // namespace ks::input
