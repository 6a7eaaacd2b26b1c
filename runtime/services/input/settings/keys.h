// Keys and mouse buttons, by their virtual-key numbers, and the slots that they are bound to.
#pragma once

#include <bitset>
#include <span>
#include <string>

#include "services/input/controls.h"

namespace ks::input {

using Key = std::uint8_t;
using KeySet = std::bitset<256>;

// Letters and digits are their capital's character.
namespace key {
constexpr Key none = 0;
constexpr Key mouse1 = 1, mouse2 = 2, mouse3 = 4, mouse4 = 5, mouse5 = 6;
constexpr Key backspace = 8, tab = 9, enter = 13, escape = 27, space = 32;
constexpr Key page_up = 33, page_down = 34, end = 35, home = 36, insert = 45, del = 46;
constexpr Key left = 37, up = 38, right = 39, down = 40;
constexpr Key num0 = 96, num9 = 105, f1 = 112, f12 = 123;
constexpr Key left_shift = 160, right_shift = 161, left_ctrl = 162, right_ctrl = 163;
constexpr Key left_alt = 164, right_alt = 165;
constexpr Key semicolon = 186, grave = 192, left_bracket = 219, apostrophe = 222;
}  // namespace key

constexpr bool is_mouse_button(Key code) { return code >= key::mouse1 && code <= key::mouse5; }

// The key of that name, or none.
Key pad_key_name(std::string_view name);
std::string pad_key_label(Key code);

// Either key holds the slot.
using KeyBinding = std::array<Key, 2>;

// "A, B", "A" or "none".
std::string binding_text(KeyBinding keys);

struct KeySlot {
    std::string_view name;
    KeyBinding default_keys;
    Key fixed_key = key::none;  // for scripted keys, and for real ones without SDL's pads
};

// First the buttons in their order. A stick's four slots are left, up, right, down.
constexpr std::size_t left_stick_slots = 16, right_stick_slots = 20, walk_slot = 24;
constexpr std::size_t slot_count = 25;
constexpr std::array<KeySlot, slot_count> key_slots = {{
    {"A", {key::mouse2, key::enter}, 'Z'},
    {"B", {key::space, key::backspace}, 'X'},
    {"X", {key::mouse1}, 'C'},
    {"Y", {'E'}, 'V'},
    {"STICK_L", {'C'}},
    {"STICK_R", {key::mouse3, 'V'}},
    {"L", {'R'}, 'Q'},
    {"R", {'F'}, 'E'},
    {"ZL", {'Q', key::mouse4}, 'A'},
    {"ZR", {key::left_shift}, 'S'},
    {"PLUS", {key::escape}, key::enter},
    {"MINUS", {key::tab}, key::backspace},
    {"LEFT", {key::left, '1'}, 'J'},
    {"UP", {key::up, '2'}, 'I'},
    {"RIGHT", {key::right, '3'}, 'L'},
    {"DOWN", {key::down, 'T'}, 'K'},
    {"LSTICK_LEFT", {'A'}, key::left},
    {"LSTICK_UP", {'W'}, key::up},
    {"LSTICK_RIGHT", {'D'}, key::right},
    {"LSTICK_DOWN", {'S'}, key::down},
    {"RSTICK_LEFT", {'J'}},
    {"RSTICK_UP", {'I'}},
    {"RSTICK_RIGHT", {'L'}},
    {"RSTICK_DOWN", {'K'}},
    {"WALK", {key::left_ctrl}},
}};

using SlotSet = std::bitset<slot_count>;

// The slots that `keys` hold in the fixed layout.
SlotSet fixed_slots(const KeySet& keys);

Buttons slot_buttons(SlotSet held);

// Full travel along each axis whose slots do not cancel out.
Stick slot_stick(SlotSet held, std::size_t first_slot);

}  // namespace ks::input
