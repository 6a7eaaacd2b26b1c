/*
 * Holds the text of a fresh settings file and hands it out with CR LF line ends. PadConfig writes
 * the whole text where no file exists and adds its tail to a file that lacks the keyboard section,
 * so the text is both the user's guide to the format and input for the parser.
 */
#include "base/text.h"
#include "services/input/settings/pad_settings.h"

namespace ks::input {
namespace {

// The order of the sections matters. PadConfig::write_missing_defaults looks for the first
// [players] or [keyboard] and copies from there to the end, so [players] has to stand before
// [keyboard], and neither heading may be spelled out in a comment above its section. The keys
// under [keyboard] repeat default_keys in key_slots, from which pad_reset_keyboard writes, so a
// change to one belongs in both: ZL is Q, MOUSE4 here and {'Q', key::mouse4} there. The sample
// device section is commented out line by line, so it makes no record.
constexpr std::string_view default_text =
    R"(; Kestrel: pads, keyboard and mouse. A running game reloads this file within a second of a save.
; Lines that start with ; or # are comments. Names are not case sensitive.
; Delete the file to have it written again with the defaults.
;
;   kestrel-game --pad-test    lists the devices with their GUIDs and names the buttons you press
;   kestrel-game --pad-map 1   maps player 1's pad button by button into a [device <GUID>] section
;
; Pro buttons:  A B X Y STICK_L STICK_R L R ZL ZR PLUS MINUS LEFT UP RIGHT DOWN
; Sources of a gamepad:
;   south east west north back guide start leftstick rightstick leftshoulder rightshoulder
;   dpup dpdown dpleft dpright touchpad misc1..misc6 leftpaddle1/2 rightpaddle1/2
;   leftx lefty rightx righty lefttrigger righttrigger (leftx+ and leftx- are the halves of leftx)
; Raw sources of any joystick:  button<N>  axis<N>[+|-]  hat<N>up|right|down|left

[general]
; positional: the right face button is A. labels: the printed letter decides.
; auto: labels for GameCube pads, positional otherwise.
layout = auto
; The fraction of a stick's travel that does nothing.
deadzone = 0.10
; The fraction of a stick's travel from which it counts as fully pushed.
outer_zone = 0.98
; How far a trigger must be pulled to count as pressed, 0..1.
trigger_threshold = 0.33
; on or off.
rumble = on
; A factor, 0..2.
rumble_strength = 1.0
; Whose buttons the game shows: auto, switch, playstation, xbox or keyboard.
button_prompts = auto
; on exchanges confirm and back in menus.
swap_confirm = off
; game, or the 16 Pro buttons that do the jobs of A, B, X, Y and so on, in the order above.
bind_controls = game
; both, keyboard (pads are ignored) or controller (keyboard and mouse are ignored).
input = both
; Devices that are never used, one line for each.
;ignore = 03000000000000000000000000000000

[players]
; auto (the next pad that connects), none, or the GUID of a device.
player1 = auto
player2 = auto
player3 = auto
player4 = auto
player5 = auto
player6 = auto
player7 = auto
player8 = auto

[keyboard]
; The player that keyboard and mouse drive: auto (player 1), none, or 1..8.
; KS_KEYBOARD_PLAYER overrides it.
player = auto
; A button takes one key, two keys with a comma between them, or none.
; Keys: letters, digits, ' - . / ; = [ \ ] ` COMMA F1..F12 NUM0..NUM9 LEFT UP RIGHT DOWN ENTER
; BACKSPACE SPACE TAB ESC CAPS SHIFT CTRL ALT LSHIFT RSHIFT LCTRL RCTRL LALT RALT PGUP PGDN HOME END
; INS DEL MOUSE1..MOUSE5 (left, right, middle, back, forward), or a virtual-key number such as 0x6B.
X = MOUSE1
;   main action
A = MOUSE2, ENTER
;   second action; confirm in menus
B = SPACE, BACKSPACE
;   jump; back in menus
Y = E
;   third action
ZR = LSHIFT
;   right trigger action
ZL = Q, MOUSE4
;   left trigger action
L = R
;   left shoulder action
R = F
;   right shoulder action
STICK_R = MOUSE3, V
;   camera action
STICK_L = C
;   movement action
PLUS = ESC
;   pause menu
MINUS = TAB
;   second menu
LEFT = LEFT, 1
;   left in menus
UP = UP, 2
;   up in menus
RIGHT = RIGHT, 3
;   right in menus
DOWN = DOWN, T
;   down in menus
LSTICK_LEFT = A
;   move left
LSTICK_UP = W
;   move forward
LSTICK_RIGHT = D
;   move right
LSTICK_DOWN = S
;   move back
WALK = LCTRL
;   walk while held
RSTICK_LEFT = J
;   camera left
RSTICK_UP = I
;   camera up
RSTICK_RIGHT = L
;   camera right
RSTICK_DOWN = K
;   camera down
; The mouse moves the camera: a click into the window captures the cursor, Esc frees it.
mouse_camera = on
; Above 0.01, up to 20.
mouse_sensitivity = 1.0
mouse_invert_y = off

; Settings for one device. What its section leaves out comes from [general] or is built in.
;[device 03000000000000000000000000000000]
;name = My pad
;layout = labels
;deadzone = 0.15
;outer_zone = 0.95
;trigger_threshold = 0.25
;rumble = on
;rumble_strength = 0.5
;map.ZL = lefttrigger, leftpaddle1
;axis.RX = axis3
;invert.RY = on
)";

}  // namespace

// The literal holds bare LF. appended() in pad_config.cpp replaces CR LF in the tail it gets with
// the line ends of the user's file, so they must be there: "layout = auto" with its line end grows
// from 14 characters to 15.
std::string default_pad_settings_text() { return replace_all(default_text, "\n", "\r\n"); }

}  // namespace ks::input
