// Tells the outside front end that started the game, if one did, of the player's achievements,
// whereabouts and loaded saves. All of it is safe from any thread.
#pragma once

#include <cstdint>

namespace ks::achievements {

// The first words of the game library's game_presence, which the game keeps up to date.
struct Presence {
    std::int32_t chapter;  // negative in the menus
    std::int32_t difficulty;
    std::int32_t section;
};

enum class EventType : std::uint32_t {
    frame_tick = 0,
    connect = 2,
    reached = 3,          // the achievement `number`
    reached_by_load = 4,  // the same, and a save was loaded
    casual_play = 5,      // for the reason `text`
    save_loaded = 6,
    reached_maybe_by_load = 7,  // by a load if `extra` is above 1, or in the menus
};

// Turns the client on if VL_SESSION names the front end's socket. It connects later.
void achievements_init(const volatile Presence& presence);
void achievements_shutdown();

// The game library's hook; `type` is an EventType.
void achievements_event(std::uint32_t type, int number, const char* text, std::uint64_t unused,
                        std::uint32_t extra);

void achievements_save_loaded();

}  // namespace ks::achievements
