/*
 * Holds the table of settings the launcher can change and moves values between that table and the
 * ini files. A value is read as text, matched against the setting's choices or stepped to the next
 * one, and the chosen text is written back. Nothing is cached between calls: the functions that
 * touch a file take the config folder and go to the file. The order of a setting's choices
 * matters, since stepping follows it and the first entry is the default where no fallback is
 * given.
 */
#include "launcher/model/settings_schema.h"

#include <array>
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "launcher/jobs/settings_file.h"
#include "launcher/jobs/system_words.h"

namespace ks::launcher {
namespace {

using C = SettingChoice;

// In this and the following lists the first text is what the file stores and the second what the
// player sees. Changing a stored text makes values already saved under it count as unlisted.
constexpr C window_choices[] = {
    {"windowed", "Windowed"}, {"borderless", "Borderless"}, {"fullscreen", "Fullscreen"}};
// The stored form must keep width, "x", height: write_setting_value splits it there into two keys.
constexpr C size_choices[] = {{"1280x720", "1280 × 720"},
                              {"1600x900", "1600 × 900"},
                              {"1920x1080", "1920 × 1080"},
                              {"2560x1440", "2560 × 1440"},
                              {"3840x2160", "3840 × 2160"}};
// The list opens at 30, so the table gives "60" as fallback; without it a missing key would read
// as "30".
constexpr C frame_rate_choices[] = {{"30", "30 fps"},   {"40", "40 fps"},   {"60", "60 fps"},
                                    {"90", "90 fps"},   {"120", "120 fps"}, {"144", "144 fps"},
                                    {"165", "165 fps"}, {"240", "240 fps"}};
constexpr C vsync_choices[] = {{"auto", "Auto"}, {"display", "Display"}, {"clock", "Clock"},
                               {"off", "Off"},   {"on", "On"},           {"mailbox", "Mailbox"}};
// The same pair in both orders, because the first entry is the default of a setting without a
// fallback: with off_on a missing key reads as off, with on_off as on.
constexpr C off_on[] = {{"off", "Off"}, {"on", "On"}};
constexpr C on_off[] = {{"on", "On"}, {"off", "Off"}};
constexpr C language_choices[] = {{"auto", "Auto"},
                                  {"en-US", "English (US)"},
                                  {"en-GB", "English (UK)"},
                                  {"fr", "French"},
                                  {"fr-CA", "French (Canada)"},
                                  {"de", "German"},
                                  {"it", "Italian"},
                                  {"es", "Spanish"},
                                  {"es-419", "Spanish (LatAm)"},
                                  {"nl", "Dutch"},
                                  {"ja", "Japanese"},
                                  {"ko", "Korean"},
                                  {"zh-Hans", "Chinese (Simp.)"},
                                  {"zh-Hant", "Chinese (Trad.)"},
                                  {"ru", "Russian"}};
// Factors of 720 lines: 1.5 gives 1080, and 3.0 gives 2160, shown as 4K. They are compared as
// numbers, so "2" in the file finds "2.0".
constexpr C scale_choices[] = {{"0.5", "360p"},  {"0.75", "540p"}, {"1.0", "720p"},
                               {"1.25", "900p"}, {"1.5", "1080p"}, {"2.0", "1440p"},
                               {"2.5", "1800p"}, {"3.0", "4K"}};
constexpr C hdr_choices[] = {{"auto", "Auto"}, {"off", "Off"}, {"on", "On"}};
constexpr C paper_white_choices[] = {{"auto", "Auto"},    {"100", "100 nits"}, {"150", "150 nits"},
                                     {"200", "200 nits"}, {"250", "250 nits"}, {"300", "300 nits"},
                                     {"400", "400 nits"}};
constexpr C peak_choices[] = {{"auto", "Auto"},      {"400", "400 nits"},   {"600", "600 nits"},
                              {"800", "800 nits"},   {"1000", "1000 nits"}, {"1500", "1500 nits"},
                              {"2000", "2000 nits"}, {"4000", "4000 nits"}};
constexpr C aspect_choices[] = {{"keep", "Fixed 16:9"}, {"stretch", "Stretch"}, {"wide", "Wide"}};
// "16:9" is no whole number, since ":9" is left after 16, so it is matched as text. The table's
// fallback is "screen", the second entry.
constexpr C hud_choices[] = {{"16:9", "Centered (16:9)"}, {"screen", "Full screen"}};
constexpr C upscaler_choices[] = {{"off", "Off"},
                                  {"fsr3", "FSR 3 Native AA"},
                                  {"fsr3_quality", "FSR 3 Quality"},
                                  {"fsr3_balanced", "FSR 3 Balanced"},
                                  {"fsr3_performance", "FSR 3 Performance"},
                                  {"fsr3_ultra_performance", "FSR 3 Ultra Performance"},
                                  {"dlaa", "DLAA"},
                                  {"dlss_quality", "DLSS Quality"},
                                  {"dlss_balanced", "DLSS Balanced"},
                                  {"dlss_performance", "DLSS Performance"},
                                  {"dlss_ultra_performance", "DLSS Ultra Performance"},
                                  {"fsr4", "FSR 4 Native AA"},
                                  {"fsr4_quality", "FSR 4 Quality"},
                                  {"fsr4_balanced", "FSR 4 Balanced"},
                                  {"fsr4_performance", "FSR 4 Performance"},
                                  {"fsr4_ultra_performance", "FSR 4 Ultra Performance"}};
constexpr C sharpness_choices[] = {{"0", "Off"},   {"20", "20 %"}, {"40", "40 %"},
                                   {"60", "60 %"}, {"80", "80 %"}, {"100", "100 %"}};
constexpr C generator_choices[] = {{"fsr", "FSR"}, {"dlss", "DLSS"}};
constexpr C prompt_choices[] = {{"auto", "Auto"},
                                {"playstation", "PlayStation"},
                                {"xbox", "Xbox"},
                                {"switch", "Switch"},
                                {"keyboard", "Keyboard"}};
constexpr C layout_choices[] = {
    {"auto", "Auto"}, {"positional", "Position"}, {"labels", "Printed letter"}};

// The leading slash is cut off by substr(1) before the name is joined to the config folder; a
// rooted name would replace the folder's own path in the join.
constexpr std::string_view graphics = "/graphics.ini", launcher_ini = "/launcher.ini",
                           controllers = "/controllers.ini";
using enum SettingTab;

// Not constexpr: the upscalers' notes are the system's own words.
const std::array<SettingDef, 21> schema = {{
    {"window", "Display mode", "Windowed, or the whole monitor the window is on.", window_choices,
     display, std::nullopt, graphics, ""},
    {"size", "Window size", "The window in windowed mode.", size_choices, display, std::nullopt,
     graphics, ""},
    {"frame_rate", "Frame rate",
     "60 is the console's. Below 60 caps cleanly; above 60 is experimental.", frame_rate_choices,
     display, "60", graphics, ""},
    {"vsync", "Vertical sync", "Auto locks to a 60, 120 or 240 Hz display.", vsync_choices, display,
     std::nullopt, graphics, ""},
    {"frame_time_overlay", "Performance overlay",
     "Frame rate and frame time at the top right of the picture.", off_on, display, std::nullopt,
     graphics, ""},
    {"language", "Language", "The game's language; Auto follows your system display language.",
     language_choices, display, std::nullopt, graphics, ""},
    {"sounds", "Launcher sounds", "Soft ticks as you move through these screens.", on_off, display,
     std::nullopt, launcher_ini, ""},
    {"resolution_scale", "Internal resolution", "720p is the console's docked size.", scale_choices,
     picture, "1.0", graphics, ""},
    {"hdr", "HDR", "Auto follows the desktop.", hdr_choices, picture, std::nullopt, graphics, ""},
    {"hdr_paper_white", "HDR white", "The game's white with HDR on; Auto follows the desktop.",
     paper_white_choices, picture, std::nullopt, graphics, ""},
    {"hdr_peak", "HDR peak", "Your monitor's peak brightness, for the scene's lights.",
     peak_choices, picture, std::nullopt, graphics, ""},
    {"aspect", "Aspect ratio", "Keep 16:9, stretch, or native Wide (21:9 / 32:9).", aspect_choices,
     picture, std::nullopt, graphics, ""},
    {"hud_area", "HUD area",
     "Ultrawide only: keep the HUD centered in 16:9 or span the full wide screen.", hud_choices,
     picture, "screen", graphics, ""},
    {"upscaler", "Upscaling", vendor_wording.upscaler, upscaler_choices, upscaling, std::nullopt,
     graphics, ""},
    {"sharpness", "Sharpness", "Sharpens the picture after the upscaler; needs Upscaling on.",
     sharpness_choices, upscaling, std::nullopt, graphics, ""},
    {"frame_generation", "Frame generation", vendor_wording.frame_generation, off_on, upscaling,
     std::nullopt, graphics, ""},
    {"frame_generator", "Frame generation: type", vendor_wording.frame_generator, generator_choices,
     upscaling, std::nullopt, graphics, ""},
    {"frame_generation_hud", "Frame generation: HUD",
     "On keeps the HUD sharp on generated pictures.", on_off, upscaling, std::nullopt, graphics,
     ""},
    {"button_prompts", "Button prompts", "Auto follows the controller or keyboard you use.",
     prompt_choices, controls, std::nullopt, controllers, "general"},
    {"swap_confirm", "Swap confirm", "Menus only: B confirms, A goes back.", off_on, controls,
     std::nullopt, controllers, "general"},
    {"layout", "Face buttons", "Position (Switch) or Printed letter (Xbox / PlayStation).",
     layout_choices, controls, std::nullopt, controllers, "general"},
}};

// A decimal number at the start of `text`, and what follows it.
std::optional<double> leading_number(std::string_view& text) {
    // from_chars ignores the locale, so the decimal point is "." on every system, and it skips no
    // blanks. On failure `text` is left as it was; "1280x720" gives 1280 and leaves "x720".
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{})
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

// Whole means that nothing follows the number, not that it is an integer: "0.75" passes,
// "1280x720" does not.
std::optional<double> whole_number(std::string_view text) {
    const auto value = leading_number(text);
    return value && text.empty() ? value : std::nullopt;
}

// "2048x1152" as (2048, 1152); a plain number as (n, 0).
std::optional<std::pair<double, double>> number_pair(std::string_view text) {
    const auto first = leading_number(text);
    if (!first)
        return std::nullopt;
    double second = 0;
    if (!text.empty()) {
        // Drops one separator character, whatever it is; "16:9" becomes (16, 9). If no number
        // follows, the second part is 0.
        text.remove_prefix(1);
        second = leading_number(text).value_or(0);
    }
    return std::pair(*first, second);
}

// What a missing key counts as: the fallback, else the first choice, else empty text.
std::string_view first_value(const SettingDef& setting) {
    return setting.fallback.value_or(setting.choices.empty() ? "" : setting.choices[0].value);
}

}  // namespace

// The span refers to a table that lives until the program ends, so callers may keep it.
std::span<const SettingDef> settings_schema() { return schema; }

// Numbers are compared by value with a small tolerance, so "1" finds "1.0"; if either side is not
// a number the texts are compared without regard to case, as for "auto" or "1280x720". The first
// match wins, and -1 means none.
int SettingDef::choice_index(std::string_view value) const {
    const auto number = whole_number(value);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const auto choice = whole_number(choices[i].value);
        if (number && choice ? std::abs(*number - *choice) < 0.000001
                             : equal_ignoring_case(choices[i].value, value))
            return static_cast<int>(i);
    }
    return -1;
}

std::string read_setting_value(const Path& config_folder, const SettingDef& setting) {
    const Path file = config_folder / path_of(setting.file.substr(1));
    // The window size lives in two keys but is handled as one value; with both keys missing it
    // reads as "1280x720", a listed choice.
    if (setting.key == "size")
        return ini_get(file, "", "width", "1280") + "x" + ini_get(file, "", "height", "720");
    return ini_get(file, setting.section, setting.key, first_value(setting));
}

// A listed value moves to its neighbour, wrapping at the ends. An unlisted one moves to the
// nearest choice beyond it: a frame rate of 75 goes forward to 90 and back to 60. With nothing
// beyond, it wraps: 300 goes forward to 30, the first choice.
int stepped_choice(const SettingDef& setting, std::string_view value, int direction) {
    const int count = static_cast<int>(setting.choices.size());
    const bool back = direction < 1;
    if (const int at = setting.choice_index(value); at >= 0)
        return wrap_index(at + (back ? -1 : 1), count);
    // The far end to land on. An empty list gives -1 or 0, neither a valid index, so the caller
    // must check the range.
    const int wrapped = back ? count - 1 : 0;
    const auto from = number_pair(value);
    if (count == 0 || !from)
        return wrapped;
    int best = -1;
    std::pair<double, double> best_pair;
    for (int i = 0; i < count; ++i) {
        const auto pair = number_pair(setting.choices[i].value);
        if (!pair)
            continue;
        // Pairs compare by the first number, then by the second: from 1920x1200, 1920x1080 lies
        // behind and 2560x1440 beyond.
        const bool beyond = back ? *pair < *from : *pair > *from;
        // Keeps the closest so far, so the search does not need the choices to be sorted.
        const bool nearer = best < 0 || (back ? *pair > best_pair : *pair < best_pair);
        if (beyond && nearer) {
            best = i;
            best_pair = *pair;
        }
    }
    return best < 0 ? wrapped : best;
}

Result<> write_setting_value(const Path& config_folder, const SettingDef& setting,
                             std::string_view value) {
    const Path file = config_folder / path_of(setting.file.substr(1));
    if (setting.key == "size") {
        if (const std::size_t x = value.find('x'); x != std::string_view::npos) {
            // Width goes first, and a failure there leaves the height unwritten; if the height
            // fails, the new width is already in the file. "1600x900" writes 1600 and then 900.
            if (auto written = ini_set(file, "", "width", value.substr(0, x)); !written)
                return written;
            return ini_set(file, "", "height", value.substr(x + 1));
        }
    }
    return ini_set(file, setting.section, setting.key, value);
}

}  // namespace ks::launcher
