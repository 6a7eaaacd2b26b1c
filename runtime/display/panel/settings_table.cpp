/*
 * Holds the panel's contents as constant tables: the choices first, then the settings that refer
 * to them, then the groups that gather the settings, with the key slots and button names beside
 * them. The functions at the end hand out views of these tables, which live as long as the
 * program, so rows and changes can keep pointers and string views into them. The model finds
 * choices by comparing values and steps through them by position, so both the spelling and the
 * order of the entries shape what the player gets.
 */
#include "display/panel/settings_table.h"

#include <array>

namespace ks::display::panel {
namespace {

using enum SettingsFile;

constexpr Choice window_modes[] = {
    {"windowed", "Windowed"}, {"borderless", "Borderless"}, {"fullscreen", "Fullscreen"}};
constexpr Choice aspects[] = {{"keep", "Keep 16:9"}, {"stretch", "Stretch"}, {"wide", "Wide"}};
// Kept in rising order, because left and right move by position and stop at the ends.
constexpr Choice frame_rates[] = {{"30", "30"},   {"40", "40"},   {"60", "60"},   {"90", "90"},
                                  {"120", "120"}, {"144", "144"}, {"165", "165"}, {"240", "240"}};
// One key holds both the vertical sync and the way the frames are paced.
constexpr Choice syncs[] = {{"auto", "Automatic"},
                            {"display", "Follow the display"},
                            {"clock", "By the clock"},
                            {"off", "Off"},
                            {"on", "On"},
                            {"mailbox", "Mailbox (no tearing)"}};
// Values are compared as numbers as well as text, so "1" or "1.00" in the file still finds "1.0"
// and shows 100%.
constexpr Choice scales[] = {{"0.5", "50%"},  {"0.75", "75%"}, {"1.0", "100%"}, {"1.25", "125%"},
                             {"1.5", "150%"}, {"2.0", "200%"}, {"2.5", "250%"}, {"3.0", "300%"}};
// These names are not numbers, so an unknown one has no nearest neighbour. It is shown as written,
// and the first step replaces it with "off", the setting's `absent` value.
constexpr Choice upscalers[] = {
    {"off", "Off"},
    {"fsr3", "FSR 3 native"},
    {"fsr3_quality", "FSR 3 quality"},
    {"fsr3_balanced", "FSR 3 balanced"},
    {"fsr3_performance", "FSR 3 performance"},
    {"fsr3_ultra_performance", "FSR 3 ultra performance"},
    {"dlaa", "DLAA"},
    {"dlss_quality", "DLSS quality"},
    {"dlss_balanced", "DLSS balanced"},
    {"dlss_performance", "DLSS performance"},
    {"dlss_ultra_performance", "DLSS ultra performance"},
    {"fsr4", "FSR 4 native"},
    {"fsr4_quality", "FSR 4 quality"},
    {"fsr4_balanced", "FSR 4 balanced"},
    {"fsr4_performance", "FSR 4 performance"},
    {"fsr4_ultra_performance", "FSR 4 ultra performance"},
};
// A value between two entries goes to the nearer one, and to the earlier one in a tie: 50 becomes
// 40 at the first step, 55 becomes 60.
constexpr Choice sharpnesses[] = {{"0", "0"},   {"20", "20"}, {"40", "40"},
                                  {"60", "60"}, {"80", "80"}, {"100", "100"}};
// Shared by several settings, whose own `absent` values differ: rumble counts as on when its key
// is missing, swap_confirm as off.
constexpr Choice off_on[] = {{"off", "Off"}, {"on", "On"}};
constexpr Choice layouts[] = {
    {"auto", "Automatic"}, {"positional", "By position"}, {"labels", "By label"}};
constexpr Choice prompt_styles[] = {{"auto", "Automatic"},
                                    {"switch", "Console"},
                                    {"playstation", "PlayStation"},
                                    {"xbox", "Xbox"},
                                    {"keyboard", "Keyboard"}};
// The file holds fractions and the panel shows percentages. A hand-written "0.1" matches "0.10" by
// number.
constexpr Choice dead_zones[] = {{"0.00", "0%"},  {"0.05", "5%"},  {"0.10", "10%"}, {"0.15", "15%"},
                                 {"0.20", "20%"}, {"0.25", "25%"}, {"0.30", "30%"}};
constexpr Choice outer_zones[] = {
    {"0.85", "85%"}, {"0.90", "90%"}, {"0.95", "95%"}, {"0.98", "98%"}, {"1.00", "100%"}};
constexpr Choice sensitivities[] = {{"0.25", "0.25"}, {"0.5", "0.5"}, {"0.75", "0.75"},
                                    {"1.0", "1.0"},   {"1.5", "1.5"}, {"2.0", "2.0"},
                                    {"3.0", "3.0"},   {"4.0", "4.0"}};
// The value 1 lies as near to 0 as to 2, and the earlier entry wins, so a step from it writes 0.
constexpr Choice anisotropies[] = {
    {"0", "Off"}, {"2", "2x"}, {"4", "4x"}, {"8", "8x"}, {"16", "16x"}};
constexpr Choice lod_biases[] = {{"-1.0", "-1.0 (sharper)"},
                                 {"-0.5", "-0.5"},
                                 {"0", "0"},
                                 {"0.5", "0.5"},
                                 {"1.0", "1.0 (smoother)"}};

// Each `absent` value in these tables is also one of the setting's choices. If it were not, an
// unset key would be stepped from the first choice, whatever the panel showed. Resolution scale,
// upscaler and sharpness share one effect, so whoever applies the change tells them apart by its
// key.
constexpr Setting display_settings[] = {
    {"Window", graphics, "", "window", window_modes, "windowed", Effect::window_mode},
    {"Aspect", graphics, "", "aspect", aspects, "keep", Effect::aspect},
    {"Frame rate", graphics, "", "frame_rate", frame_rates, "60", Effect::frame_rate},
    {"Vertical sync", graphics, "", "vsync", syncs, "auto", Effect::present_mode},
    {"Resolution scale", graphics, "", "resolution_scale", scales, "1.0", Effect::resolution_scale},
    {"Upscaler", graphics, "", "upscaler", upscalers, "off", Effect::resolution_scale},
    {"Sharpness", graphics, "", "sharpness", sharpnesses, "0", Effect::resolution_scale},
};
// The first entry's "general" section is what makes the model add the row for button jobs below
// this group. The key behind those jobs, bind_controls, is written by the model itself and has no
// entry here.
constexpr Setting pad_settings[] = {
    {"Swap confirm and back", controllers, "general", "swap_confirm", off_on, "off",
     Effect::controllers},
    {"Button layout", controllers, "general", "layout", layouts, "auto", Effect::controllers},
    {"Button prompts", controllers, "general", "button_prompts", prompt_styles, "auto",
     Effect::controllers},
    {"Dead zone", controllers, "general", "deadzone", dead_zones, "0.10", Effect::controllers},
    {"Full push from", controllers, "general", "outer_zone", outer_zones, "0.98",
     Effect::controllers},
    {"Rumble", controllers, "general", "rumble", off_on, "on", Effect::controllers},
};
// In the same way, "keyboard" in the first entry brings the row that opens the key bindings.
constexpr Setting mouse_settings[] = {
    {"Mouse camera", controllers, "keyboard", "mouse_camera", off_on, "on", Effect::controllers},
    {"Mouse sensitivity", controllers, "keyboard", "mouse_sensitivity", sensitivities, "1.0",
     Effect::controllers},
    {"Invert mouse", controllers, "keyboard", "mouse_invert_y", off_on, "off", Effect::controllers},
};
constexpr Setting texture_settings[] = {
    {"Anisotropic filtering", graphics, "", "anisotropic_filtering", anisotropies, "0",
     Effect::samplers},
    {"Texture detail bias", graphics, "", "texture_lod_bias", lod_biases, "0", Effect::samplers},
};

// The main page lists the groups in this order. None may be empty, since the model looks at the
// first setting of each.
constexpr SettingGroup groups[] = {
    {"Display", display_settings},
    {"Controllers", pad_settings},
    {"Keyboard and mouse", mouse_settings},
    {"Textures", texture_settings},
};

// A slot is known by its position while the panel runs and by its key in the file, so entries can
// be reordered without touching saved bindings, but a renamed key would no longer find its old
// one.
constexpr KeySlot slots[] = {
    {"A", "A: confirm, second action"},
    {"B", "B: back, jump"},
    {"X", "X: main action"},
    {"Y", "Y: third action"},
    {"ZR", "ZR"},
    {"ZL", "ZL"},
    {"L", "L"},
    {"R", "R"},
    {"STICK_L", "Left stick press"},
    {"STICK_R", "Right stick press"},
    {"PLUS", "Plus: pause menu"},
    {"MINUS", "Minus: second menu"},
    {"UP", "Up in menus"},
    {"DOWN", "Down in menus"},
    {"LEFT", "Left in menus"},
    {"RIGHT", "Right in menus"},
    {"LSTICK_UP", "Move forward"},
    {"LSTICK_DOWN", "Move back"},
    {"LSTICK_LEFT", "Move left"},
    {"LSTICK_RIGHT", "Move right"},
    {"WALK", "Walk while held"},
    {"RSTICK_UP", "Camera up"},
    {"RSTICK_DOWN", "Camera down"},
    {"RSTICK_LEFT", "Camera left"},
    {"RSTICK_RIGHT", "Camera right"},
};

// The position is the job's number, and a saved bind_controls list is read by position. Reordering
// the names would give existing lists another meaning. The model turns L3 and R3 into STICK_L and
// STICK_R, so those two spellings have to stay.
constexpr std::array<std::string_view, 16> buttons = {
    "A",  "B",  "X",    "Y",     "STICK_L", "STICK_R", "L",     "R",
    "ZL", "ZR", "PLUS", "MINUS", "LEFT",    "UP",      "RIGHT", "DOWN"};

}  // namespace

std::span<const SettingGroup> setting_groups() { return groups; }
std::span<const KeySlot> key_slots() { return slots; }
std::span<const std::string_view> pad_buttons() { return buttons; }

}  // namespace ks::display::panel
