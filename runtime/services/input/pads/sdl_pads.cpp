/*
 * Keeps a table of connected SDL devices, seats them at players and answers the players' queries
 * from it. Public calls take mutex_ and the private ones count on its being held, so private code
 * must not call back into the public methods. A query for a player first runs maintain, which at
 * limited intervals reloads the settings, adopts them, polls SDL, updates the table and sends
 * delayed vibration. A refused device keeps its slot without a PadDevice, so that it is not opened
 * again at each scan. Slots are freed by disconnection, and an id of 0 marks a free one.
 */
#include "services/input/pads/sdl_pads.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_version.h>

#include <algorithm>

#include "core/trace.h"
#include "display/sdl.h"

namespace ks::input {
namespace {

using core::buffered_printf;

// A Steam Deck shows its controls twice: as they are, and as Steam Input's virtual pad.
constexpr std::uint16_t valve = 0x28DE, steam_deck = 0x1205, steam_virtual_pad = 0x11FF;

// SDL allocates the list and the caller frees it. With no list the count is 0 and the result is
// empty.
std::vector<JoystickId> connected_ids() {
    int count = 0;
    SDL_JoystickID* const list = SDL_GetJoysticks(&count);
    std::vector<JoystickId> ids(list, list + count);
    SDL_free(list);
    return ids;
}

// A device with a mapping always passes. Others need a name that does not begin with 0x and enough
// controls: 6 axes with 3 buttons are refused, 2 axes with 4 buttons pass.
bool could_be_a_pad(std::string_view name, const DeviceTraits& traits) {
    constexpr int fewest_axes = 2, fewest_buttons = 4;
    return traits.is_gamepad || (!name.starts_with("0x") && traits.axes >= fewest_axes &&
                                 traits.buttons >= fewest_buttons);
}

}  // namespace

bool SdlPads::pad_sdl_init() {
    const std::scoped_lock lock(mutex_);
    // The first outcome is kept, a failure too, so later calls neither start SDL again nor retry.
    if (started_)
        return *started_;
    // Has to come before maintain: adopt_settings compares the new players with those of the
    // previous settings, so there must be previous ones.
    settings_ = config_.settings();
    // The pads are read without a window of their own, so input must arrive without focus. Both
    // hints are set before the subsystems start.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Else the window's thread updates the pads too, perhaps halfway through a sample.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    const Result<> sdl = display::start_sdl(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
    started_ = sdl.has_value();
    if (!sdl) {
        buffered_printf("nn::pad: SDL_Init failed: %s\n", sdl.error());
        return false;
    }
    // State is polled, so events for it would only fill a queue that the window shares.
    SDL_SetJoystickEventsEnabled(false);
    SDL_SetGamepadEventsEnabled(false);
    // Forced, so that devices already plugged in are seated before the first query.
    maintain(true);
    const int version = SDL_GetVersion();
    buffered_printf("nn::pad: SDL %d.%d.%d ready (no video); %s\n", SDL_VERSIONNUM_MAJOR(version),
                    SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version), config_.path());
    return true;
}

void SdlPads::pad_config_reload(bool force) {
    const std::scoped_lock lock(mutex_);
    maintain(force);
}

bool SdlPads::pad_player_present(int player) {
    const std::scoped_lock lock(mutex_);
    return present_slot(player) != nullptr;
}

// The sample is taken under the lock, since a scan from another thread could otherwise close the
// device during the read.
std::optional<pad_sample> SdlPads::pad_player_sample(int player) {
    const std::scoped_lock lock(mutex_);
    pad_slot* const slot = present_slot(player);
    if (!slot)
        return std::nullopt;
    return slot->device->pad_read(settings_->of_device(slot->guid));
}

void SdlPads::pad_rumble(int player, float low_amplitude, float high_amplitude) {
    const std::scoped_lock lock(mutex_);
    // Uses slot_of rather than present_slot, so setting the vibration starts no maintenance and
    // does not bring a dropped pad back.
    pad_slot* const slot = slot_of(player);
    if (!slot || slot->dropped)
        return;
    const pad_device_settings& device = settings_->of_device(slot->guid);
    const bool rumbles = device.rumble && settings_->input != InputMode::keyboard;
    // Switched-off vibration is still sent, as strength 0, which stops motors that are already
    // running. An amplitude of 0.8 at strength 0.5 becomes 0.4.
    const float strength = rumbles ? device.rumble_strength : 0;
    slot->device->rumble(Motors::of_amplitudes(low_amplitude * strength, high_amplitude * strength),
                         clock_.now());
}

// The pad keeps its seat and is only hidden from queries until present_slot sees a button pressed
// on it.
void SdlPads::pad_drop_player(int player) {
    const std::scoped_lock lock(mutex_);
    if (pad_slot* const slot = slot_of(player)) {
        slot->dropped = true;
        slot->device->stop_rumble();
    }
}

std::optional<SdlPads::Looks> SdlPads::active_gamepad() {
    const std::scoped_lock lock(mutex_);
    adopt_settings();
    const pad_slot* chosen = nullptr;
    for (const pad_slot& slot : active()) {
        // The first gamepad found stands in until player 1's turns up, which replaces it wherever
        // it is in the table. A gamepad without a seat can be chosen too.
        if (slot.device->traits().is_gamepad && (!chosen || slot.player == 0))
            chosen = &slot;
    }
    if (!chosen)
        return std::nullopt;
    return Looks{chosen->device->prompt_style(),
                 chosen->device->faces_by_label(settings_->of_device(chosen->guid))};
}

// Shows the table as the last maintenance left it. Refused devices are listed with their name and
// GUID but without traits or controls.
std::vector<DeviceStatus> SdlPads::devices() {
    const std::scoped_lock lock(mutex_);
    std::vector<DeviceStatus> all;
    for (const pad_slot& slot : slots_) {
        if (slot.id == 0)
            continue;
        DeviceStatus status{.id = slot.id, .name = slot.name, .guid = slot.guid};
        if (slot.device) {
            status.player = slot.player;
            status.traits = slot.device->traits();
            status.active_sources = slot.device->pad_active_sources();
            status.controls = slot.device->pad_read(settings_->of_device(slot.guid)).controls;
        }
        all.push_back(std::move(status));
    }
    return all;
}

Buttons SdlPads::buttons_of(const pad_slot& slot) const {
    return slot.device->pad_buttons(settings_->of_device(slot.guid));
}

SdlPads::pad_slot* SdlPads::slot_of(int player) {
    for (pad_slot& slot : active()) {
        if (slot.player == player)
            return &slot;
    }
    return nullptr;
}

SdlPads::pad_slot* SdlPads::present_slot(int player) {
    // Has to run before the slot is looked up, as it can free slots and move pads between players.
    maintain(false);
    pad_slot* const slot = slot_of(player);
    if (!slot || settings_->input == InputMode::keyboard)
        return nullptr;
    // A dropped pad stays absent while nothing is pressed, and the first query that finds a button
    // down brings it back. Buttons are read only while it is dropped.
    slot->dropped = slot->dropped && buttons_of(*slot) == 0;
    return slot->dropped ? nullptr : slot;
}

// Settings are reloaded and adopted before the scan, so a device found now is judged by the new
// ones. Force passes through to each of the inner intervals as well. In keyboard mode devices keep
// their slots but are not polled.
void SdlPads::maintain(bool force) {
    const Time now = clock_.now();
    if (!maintenance_.due(now, force))
        return;
    if (settings_check_.due(now, force))
        config_.reload_if_changed();
    adopt_settings();
    if (settings_->input != InputMode::keyboard)
        scan(now, force);
}

void SdlPads::adopt_settings() {
    const auto previous = std::exchange(settings_, config_.settings());
    // Seats are redone only when the players' part changes; other settings are looked up at each
    // use and need no further work.
    if (previous == settings_ || previous->players == settings_->players)
        return;
    // Everyone is unseated before anyone is seated again, or a pad still in its old seat would
    // block the one the new settings put there.
    for (pad_slot& slot : active()) {
        slot.device->stop_rumble();
        slot.player = no_player;
    }
    seat_waiting_devices();
}

void SdlPads::scan(Time now, bool force) {
    // Automatic updates are switched off by a hint, so without this call the readings would never
    // change.
    SDL_UpdateJoysticks();
    // The queue's other events belong to the window.
    SDL_FlushEvents(SDL_EVENT_JOYSTICK_AXIS_MOTION, SDL_EVENT_GAMEPAD_STEAM_HANDLE_UPDATED);
    // With no pad open the list is read at every scan, so the first one plugged in is noticed
    // quickly.
    if (device_list_.due(now, force || active().empty()))
        update_device_list();
    fill_first_player();
    // Sends a change that the limiter held back for being too soon, even if the game makes no
    // further request.
    for (pad_slot& slot : active())
        slot.device->flush_rumble(now);
}

void SdlPads::update_device_list() {
    const std::vector<JoystickId> ids = connected_ids();
    // Departures go first, so their slots are free for arrivals in the same pass. Resetting a slot
    // closes its device, but the player stays remembered under the GUID.
    for (pad_slot& slot : slots_) {
        if (slot.id == 0 || std::ranges::count(ids, slot.id) != 0)
            continue;
        if (slot.device)
            buffered_printf("nn::pad: disconnected \"%s\" (player %d)\n", slot.name,
                            slot.player + 1);
        slot = {};
    }
    for (const JoystickId id : ids) {
        const auto free = std::ranges::find(slots_, JoystickId{0}, &pad_slot::id);
        // An id already in the table is skipped, refused or not. When the table is full the device
        // is passed over and tried again at a later update.
        if (free != slots_.end() && std::ranges::count(slots_, id, &pad_slot::id) == 0)
            connect(*free, id);
    }
    seat_waiting_devices();
}

void SdlPads::connect(pad_slot& slot, JoystickId id) {
    const char* const name = SDL_GetJoystickNameForID(id);
    // Filled in before the checks, because a slot that kept id 0 would count as free and the
    // refused device would be tried again at each update.
    slot = {.id = id, .name = name ? name : "?", .guid = joystick_guid(id)};
    if (switches_.virtual_devices_only && !SDL_IsJoystickVirtual(id))
        return;
    std::unique_ptr<PadDevice> device = PadDevice::open(id);
    if (!device || !is_wanted(slot, device->traits()))
        return;

    const DeviceTraits traits = device->traits();
    if (traits.is_gamepad && traits.vendor == valve && traits.product == steam_deck) {
        // Covers the virtual pad having arrived first; is_wanted covers the other order. Closing
        // the twin before a player is chosen frees its seat for the physical controls, while its
        // id stays so that it is not reopened. A virtual pad that the settings seat is left alone.
        if (pad_slot* const twin = find_valve_device(steam_virtual_pad, true)) {
            buffered_printf("nn::pad: replacing \"%s\" (slot %d) with physical Steam Deck \"%s\"\n",
                            twin->name, twin->player + 1, slot.name);
            twin->device = nullptr;
        }
    }
    slot.device = std::move(device);
    seat(slot, pad_choose_player(slot.guid));
    buffered_printf(
        "nn::pad: connected \"%s\" (%s, %s%s) GUID %s -> %s\n", slot.name,
        traits.is_gamepad ? "gamepad" : "joystick WITHOUT mapping (guessed layout)",
        traits.is_gamepad ? traits.type : "raw", traits.has_gyroscope ? ", gyro" : "", slot.guid,
        slot.player != no_player ? fmt::format("player {}", slot.player + 1) : "no free slot");
}

bool SdlPads::is_wanted(const pad_slot& slot, const DeviceTraits& traits) {
    std::string objection;
    if (std::ranges::count(settings_->ignored, slot.guid) != 0)
        objection = " (ignore = in controllers.ini)";
    else if (!could_be_a_pad(slot.name, traits))
        objection =
            fmt::format(": no mapping and only {} axes / {} buttons", traits.axes, traits.buttons);
    else if (traits.vendor == valve && traits.product == steam_virtual_pad &&
             !settings_->has_seat_for(slot.guid) && find_valve_device(steam_deck, false))
        objection = " (physical Steam Deck already connected)";
    else
        return true;
    buffered_printf("nn::pad: ignored \"%s\" %s%s\n", slot.name, slot.guid, objection);
    return false;
}

SdlPads::pad_slot* SdlPads::find_valve_device(std::uint16_t product, bool unless_seated) {
    for (pad_slot& slot : active()) {
        const DeviceTraits& traits = slot.device->traits();
        if (traits.is_gamepad && traits.vendor == valve && traits.product == product &&
            !(unless_seated && settings_->has_seat_for(slot.guid)))
            return &slot;
    }
    return nullptr;
}

// The keyboard shares its player with a pad, unless the environment gave it that player.
bool SdlPads::is_available(int player) {
    // Players count from 0 here but from 1 in the switch: a keyboard_player of 1 blocks player 0.
    return !slot_of(player) && settings_->players[player].is_open() &&
           switches_.keyboard_player != player + 1;
}

// Tries the player the settings name for this GUID, then the one it had last, then the lowest
// available. Two identical pads share a GUID: if the settings tie it to player 0, the first pad
// gets that seat and the second falls through to a free one.
int SdlPads::pad_choose_player(const std::string& guid) {
    for (int player = 0; player < player_count; ++player) {
        if (settings_->players[player].guid == guid && !slot_of(player))
            return player;
    }
    const auto remembered = pad_remembered_players_.find(guid);
    if (remembered != pad_remembered_players_.end() && is_available(remembered->second))
        return remembered->second;
    for (int player = 0; player < player_count; ++player) {
        if (is_available(player))
            return player;
    }
    return no_player;
}

void SdlPads::seat(pad_slot& slot, int player) {
    slot.player = player;
    if (player == no_player)
        return;
    pad_remembered_players_[slot.guid] = player;
    slot.device->show_player(player);
}

void SdlPads::seat_waiting_devices() {
    for (pad_slot& slot : active()) {
        if (slot.player != no_player)
            continue;
        seat(slot, pad_choose_player(slot.guid));
        if (slot.player != no_player)
            buffered_printf("nn::pad: \"%s\" -> player %d\n", slot.name, slot.player + 1);
    }
}

// While player 1 has no pad, the first one on which a button goes down moves there.
void SdlPads::fill_first_player() {
    // The first pass after player 1 falls free only records what is held, so a button already down
    // does not move a pad. The old value tells that pass from later ones.
    const bool was_watching = std::exchange(watching_for_first_player_, is_available(0));
    if (!watching_for_first_player_)
        return;
    for (pad_slot& slot : active()) {
        if (slot.player == no_player)
            continue;
        const Buttons buttons = buttons_of(slot);
        // Keeps the buttons that are down now and were not before: 0110 after 0011 leaves 0100.
        const Buttons pressed = buttons & ~std::exchange(slot.last_buttons, buttons);
        // A pad that the settings tie to its present player is never moved.
        if (!was_watching || pressed == 0 || slot.dropped ||
            settings_->players[slot.player].guid == slot.guid)
            continue;
        buffered_printf(
            "nn::pad: player 1 has no pad; \"%s\" pressed a button: player %d -> player 1\n",
            slot.name, slot.player + 1);
        // Vibration meant for the old player must not run on under player 1. Only one pad can
        // move, so the loop ends here, and its old seat becomes free.
        slot.device->stop_rumble();
        seat(slot, 0);
        return;
    }
}

}  // namespace ks::input
