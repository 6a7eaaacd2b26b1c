/*
 * Checks the pad settings from the names of keys and sources, through the parser that turns text
 * into settings and warnings, up to the PadConfig that edits the file. The fixture keeps that file
 * in a scratch folder. Several tests change it through `config` and read it back through a second
 * PadConfig, so that what they compare comes from the file and not from memory.
 */
#include <gmock/gmock.h>

#include "base/text.h"
#include "services/input/settings/pad_config.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::input {
namespace {

using test::must;
using testing::HasSubstr;
using testing::StartsWith;

TEST(InputNames, KeysAndSourcesReadBackAsWritten) {
    // 0 is left out because pad_key_name returns it for a name it does not know.
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(pad_key_name(pad_key_label(code)), code);
    const std::pair<const char*, Key> keys[] = {
        {"w", 'W'},    {"f", 'F'},   {"rmb", 2},  {"Left_Ctrl", 162}, {"pgdn", 34},
        {"num7", 103}, {"F12", 123}, {"\\", 220}, {"0x6b", 107},      {"F13", 0},
        {"F0", 0},     {"0x100", 0}, {"?", 0}};
    for (const auto& [name, code] : keys)
        EXPECT_EQ(pad_key_name(name), code) << name;

    for (const char* name : {"south", "misc6", "leftx", "righty-", "leftx+", "lefttrigger",
                             "button14", "axis3", "axis2-", "hat1left", "none"})
        EXPECT_EQ(pad_source_name(pad_parse_source(to_upper(name)).value()), name);
    for (const char* name : {"sout", "leftx+-", "button", "button70000", "axis1x", "hat0", "hatup"})
        EXPECT_FALSE(pad_parse_source(name)) << name;
}

TEST(PadSettings, TheDefaultFileSaysWhatIsBuiltIn) {
    const PadSettings settings = parse_pad_settings(default_pad_settings_text());
    EXPECT_EQ(settings.warnings, "");
    EXPECT_TRUE(settings.keyboard.pad_keyboard_is_default());
    EXPECT_EQ(settings.players, PadSettings().players);
    EXPECT_EQ(settings.general.deadzone, PadSettings().general.deadzone);
    EXPECT_TRUE(settings.devices.empty() && settings.ignored.empty() && !settings.bind_controls);
}

TEST(PadSettings, WhatIsDamagedIsPassedOver) {
    // The text opens with a UTF-8 byte order mark, which must not hide the first heading. The
    // device is found as "ab" whatever the case and spacing in the file.
    const PadSettings settings = parse_pad_settings(
        "\xEF\xBB\xBF[Device  AB]\nmap.a = south, junk, hat0up\nmap.Q = east\nouter_zone = 0.5\n"
        "[general] ; mine\ndeadzone = 0.2 ; wide\nouter_zone = nan\nrumble_strength = -1\nX = U\n"
        "bind_controls = A A X Y L3 R3 L R ZL ZR PLUS MINUS LEFT UP RIGHT DOWN\n\xFF\xFE\n=\n[\n"
        "[players]\nplayer9 = none\nplayer0 = none\nplayer10 = none\n"
        "[keyboard]\nplayer = 9\nA = banana, E\nmouse_sensitivity = 0.01\n");
    const pad_device_settings& device = settings.of_device("ab");
    // The junk is dropped and the two good sources stay. The dead zone comes from [general],
    // though that section follows the device's, while the device's own outer zone wins.
    EXPECT_EQ(device.mapping.buttons[0].value().size(), 2);
    EXPECT_EQ(device.deadzone, 0.2f);
    EXPECT_EQ(device.outer_zone, 0.5f);
    EXPECT_EQ(settings.general.outer_zone, 0.98f);
    EXPECT_EQ(settings.general.rumble_strength, 1);
    // A stands twice and B is missing, so the list is no rearrangement of the buttons and is
    // refused whole.
    EXPECT_FALSE(settings.bind_controls);
    EXPECT_EQ(settings.players, PadSettings().players);
    EXPECT_EQ(settings.keyboard.player, 0);
    EXPECT_EQ(settings.keyboard.mouse_sensitivity, 1);
    // 0x45 is E: the file gives it to A, while Y has it from the default bindings.
    EXPECT_EQ(settings.warnings,
              "nn::pad: [general] \"X = U\" belongs under [keyboard], ignored\n"
              "nn::pad: [keyboard] A: unknown key \"banana\" (ignored)\n"
              "nn::pad: [keyboard] key 0x45 is bound to both A and Y\n");
}

struct PadConfigFile : testing::Test {
    // Declaration order matters: the switches take their path from the folder, and the config is
    // built from the switches.
    test::Scratch folder;
    Switches switches{.pad_config_path = folder / "pads.ini"};
    PadConfig config{switches};
};

TEST_F(PadConfigFile, AMissingKeyboardSectionIsAddedOnce) {
    // No newline ends this text, so one has to be added before the new section.
    folder.write("pads.ini", "[general]\n[players]\nplayer1 = none");
    EXPECT_TRUE(config.settings()->players[0].none);
    const std::string text = folder.read("pads.ini");
    EXPECT_THAT(text, StartsWith("[general]\n[players]\nplayer1 = none\n\n[keyboard]\n"));
    PadConfig(switches).settings();
    EXPECT_EQ(folder.read("pads.ini"), text);
}

TEST_F(PadConfigFile, AnEditChangesOnlyTheLineThatCounts) {
    // With the key given twice the later line decides, so that is the one to edit; the line ends
    // stay CRLF.
    const std::string head = "[general]\r\nswap_confirm = off\r\n; note\r\nswap_confirm = ";
    folder.write("pads.ini", head + "off\r\n[keyboard]\r\n");
    must(config.pad_set_swap_confirm(true));
    EXPECT_EQ(folder.read("pads.ini"), head + "on\r\n[keyboard]\r\n");
    EXPECT_TRUE(config.settings()->swap_confirm);
    EXPECT_EQ(test::console_of([&] { config.reload_if_changed(); }), "");
}

TEST_F(PadConfigFile, SettingsSurviveInTheFileAndCanBeReset) {
    const auto reversed =
        pad_parse_bind_controls("down right up left minus plus zr zl r l r3 l3 y x b a");
    must(config.pad_set_bind_controls(reversed.value()));
    must(config.pad_set_layout(Layout::labels));
    must(config.pad_set_button_prompts(PromptStyle::xbox));
    // A semicolon starts a comment in this file, so the key has to be written in a form that
    // survives being read. Given twice, it is kept once.
    must(config.pad_set_keyboard_binding(walk_slot, {key::semicolon, key::semicolon}));
    must(config.pad_set_mouse_camera(false));
    must(config.pad_set_mouse_invert_y(true));
    must(config.pad_set_mouse_sensitivity("20"));
    EXPECT_FALSE(config.pad_set_mouse_sensitivity("0.01"));
    EXPECT_FALSE(config.pad_set_bind_controls(Rebinding{}));

    const auto read = PadConfig(switches).settings();
    EXPECT_EQ(read->bind_controls, reversed);
    EXPECT_EQ(read->general.layout, Layout::labels);
    EXPECT_EQ(read->button_prompts, PromptStyle::xbox);
    EXPECT_EQ(read->keyboard.bindings[walk_slot], KeyBinding{key::semicolon});
    EXPECT_TRUE(!read->keyboard.mouse_camera && read->keyboard.mouse_invert_y);
    EXPECT_EQ(read->keyboard.mouse_sensitivity, 20);

    must(config.pad_set_bind_controls(std::nullopt));
    must(config.pad_set_layout(Layout::automatic));
    must(config.pad_set_button_prompts(PromptStyle::automatic));
    must(config.pad_reset_keyboard());
    // Undoing the changes must bring back the very text of the default file, mouse lines included,
    // which pad_reset_keyboard covers.
    EXPECT_EQ(folder.read("pads.ini"), default_pad_settings_text());
}

TEST_F(PadConfigFile, ADeviceKeepsItsNameWhateverItHolds) {
    PadMapping mapping;
    mapping.buttons[index_of(Button::y)] = {pad_parse_source("east").value()};
    // The name holds a semicolon, which must not be cut off as a comment.
    must(config.pad_map_write_device("03ab", "8BitDo Pro 2 ; wired #2", mapping));
    const std::string long_name(100, 'n');
    must(config.pad_map_write_device("04cd", long_name, {}));

    const auto read = PadConfig(switches).settings();
    EXPECT_EQ(read->of_device("03ab").name, "8BitDo Pro 2 ; wired #2");
    EXPECT_EQ(read->of_device("03ab").mapping, mapping);
    EXPECT_EQ(read->of_device("04cd").name, long_name.substr(0, 79));
    EXPECT_EQ(read->general.name, "");
}

TEST_F(PadConfigFile, AFileThatCannotBeUsedGivesTheDefaultsAndKeepsThem) {
    // A folder under the file's own name makes it impossible to use as a file. The refused edit
    // must not linger in memory either.
    must(make_folders(switches.pad_config_path));
    EXPECT_FALSE(config.pad_set_swap_confirm(true));
    EXPECT_FALSE(config.settings()->swap_confirm);
}

}  // namespace
}  // namespace ks::input
