/*
 * Drives PanelModel by the actions a player can give it, against ini files in a scratch folder. A
 * test usually writes the starting text, moves the cursor to a row by its label, acts on it, and
 * then reads the file back from disk. Left, right and confirm write to the files as they are
 * pressed, so there is no save step to wait for. The value shown, the message and the returned
 * outcome are checked beside the file, since a failed write must leave them in agreement. The last
 * test calls choice_index alone, without files.
 */
#include "display/panel/panel_model.h"

#include <gtest/gtest.h>

#include "base/ini.h"
#include "tests/support/support.h"

namespace ks::display::panel {
namespace {

using test::Scratch;

class PanelModelTest : public testing::Test {
protected:
    // Both files exist before the model is made, even when their text is empty. Tests about a
    // missing or unwritable file therefore build their own PanelModel instead.
    PanelModel open(std::string_view graphics, std::string_view controllers) {
        scratch_.write("graphics.ini", graphics);
        scratch_.write("controllers.ini", controllers);
        return PanelModel({scratch_ / "graphics.ini", scratch_ / "controllers.ini"});
    }

    // Moves the cursor down to the row, as a player would.
    static void go_to(PanelModel& model, std::string_view label) {
        // The label is compared before each press, so a cursor already on the row does not move.
        // One press for each row is enough for a full round, because the cursor passes over
        // headings and comes round from the last row to the first; rows above the cursor are found
        // too.
        for (std::size_t presses = 0; presses < model.rows().size(); ++presses) {
            if (model.rows()[model.cursor()].label == label)
                return;
            model.act(Action::down);
        }
        FAIL() << "no row " << label;
    }

    // Reads the file from disk at each call, so it sees what was really written and not what the
    // model holds. A missing key gives nullopt. The result is a string of its own because the text
    // it was found in ends with this function.
    std::optional<std::string> value(std::string_view file, std::string_view section,
                                     std::string_view key) const {
        const std::string text = scratch_.read(file);
        const auto found = ini::find(ini::parse(text), section, key);
        return found ? std::optional<std::string>(*found) : std::nullopt;
    }

    Scratch scratch_;
};

TEST_F(PanelModelTest, TheCursorPassesOverHeadingsAndGoesRound) {
    PanelModel model = open("", "");
    const std::vector<Row>& rows = model.rows();
    ASSERT_EQ(rows.front().kind, Row::Kind::heading);
    EXPECT_EQ(model.cursor(), 1u);
    EXPECT_EQ(rows[model.cursor()].label, "Window");

    // The walk starts on row 1, so the condition has to come after the first press. The step count
    // ends the loop if the cursor never returns there, and the check after it then fails instead
    // of the test hanging.
    std::size_t steps = 0;
    do {
        model.act(Action::down);
        EXPECT_NE(rows[model.cursor()].kind, Row::Kind::heading) << model.cursor();
        ++steps;
    } while (model.cursor() != 1 && steps < rows.size());
    EXPECT_EQ(model.cursor(), 1u) << "going down comes round to the first row";

    // Up from the first row that can be chosen goes round to the last one, and confirming that row
    // asks for the panel to close.
    model.act(Action::up);
    EXPECT_EQ(rows[model.cursor()].label, "Back to the game");
    EXPECT_TRUE(model.act(Action::confirm).close);
}

TEST_F(PanelModelTest, TheDisplayComesFirstInTheOrderOfImportance) {
    PanelModel model = open("", "");
    std::vector<std::string_view> labels;
    for (const Row& row : model.rows())
        labels.push_back(row.label);
    // The heading is a row too and takes the first place, so these eight labels are one heading
    // and seven settings. The rows after them are left free to change.
    const std::vector<std::string_view> first(labels.begin(), labels.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string_view>{"Display", "Window", "Aspect", "Frame rate",
                                                    "Vertical sync", "Resolution scale", "Upscaler",
                                                    "Sharpness"}));
}

// Each row: the file's line before, the row, the presses, the value after (none: unchanged).
struct StepCase {
    // Put into graphics.ini as a line of its own, above any section. Empty means the setting is
    // absent and the step starts from its default.
    std::string_view before;
    std::string_view row;
    std::vector<Action> presses;
    // None asks for more than an unchanged value: the whole file must stay the same, byte for
    // byte.
    std::optional<std::string_view> after;
    // The text the player sees, which can differ from the file's: 1.25 is shown as 125%.
    std::string_view shown;
};

TEST_F(PanelModelTest, GraphicsValuesStepThroughTheLaunchersValues) {
    using enum Action;
    // The lists do not go round with left and right: left from windowed and right from sharpness
    // 100 stay put and write nothing. Values match whatever their case, as STRETCH does, and by
    // number, so 1 and 1.0 both step to 1.25. For 1.1, the press right lands on the nearest value,
    // 1.0, and does not go one further to 1.25.
    const StepCase cases[] = {
        {"", "Window", {right}, "borderless", "Borderless"},
        {"window = borderless", "Window", {right, right}, "fullscreen", "Fullscreen"},
        {"window = windowed", "Window", {left}, std::nullopt, "Windowed"},
        {"aspect = STRETCH", "Aspect", {right}, "wide", "Wide"},
        {"frame_rate = 60", "Frame rate", {left, left}, "30", "30"},
        {"vsync = mailbox", "Vertical sync", {confirm}, "auto", "Automatic"},
        {"resolution_scale = 1.0", "Resolution scale", {right}, "1.25", "125%"},
        {"resolution_scale = 1", "Resolution scale", {right}, "1.25", "125%"},
        // A value edited by hand becomes the nearest listed one.
        {"resolution_scale = 1.1", "Resolution scale", {right}, "1.0", "100%"},
        {"upscaler = dlaa", "Upscaler", {right}, "dlss_quality", "DLSS quality"},
        {"sharpness = 100", "Sharpness", {right}, std::nullopt, "100"},
        {"anisotropic_filtering = 4", "Anisotropic filtering", {right}, "8", "8x"},
        {"texture_lod_bias = 0", "Texture detail bias", {left}, "-0.5", "-0.5"},
    };
    for (const StepCase& c : cases) {
        // The comment above and the width below the tested line show that a change rewrites one
        // key and keeps the player's other text.
        const std::string before = fmt::format("; mine\n{}\nwidth = 1600\n", c.before);
        PanelModel model = open(before, "");
        go_to(model, c.row);
        // The key is taken from the row itself, so the table needs only the label. The row must be
        // a setting, since the pointer is followed unchecked.
        const Setting& setting = *model.rows()[model.cursor()].setting;
        for (const Action press : c.presses)
            model.act(press);
        const std::string text = scratch_.read("graphics.ini");
        if (c.after) {
            EXPECT_EQ(value("graphics.ini", "", setting.key), *c.after) << c.row << c.before;
            EXPECT_TRUE(text.starts_with("; mine\n")) << text;
            EXPECT_TRUE(text.contains("width = 1600\n")) << text;
        } else {
            EXPECT_EQ(text, before) << c.row << c.before;
        }
        EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), c.shown) << c.row << c.before;
        EXPECT_TRUE(model.message().empty()) << model.message();
    }
}

TEST_F(PanelModelTest, ControllerValuesGoToTheirSections) {
    // The dead zone starts at 0.10, so one step right gives 0.15. The effect in the outcome tells
    // the caller which part has to take up the change.
    PanelModel model = open("", "[general]\ndeadzone = 0.10\n\n[keyboard]\nA = MOUSE2\n");
    go_to(model, "Dead zone");
    const Outcome outcome = model.act(Action::right);
    ASSERT_TRUE(outcome.change);
    EXPECT_EQ(outcome.change->effect, Effect::controllers);
    go_to(model, "Invert mouse");
    model.act(Action::confirm);
    EXPECT_EQ(value("controllers.ini", "general", "deadzone"), "0.15");
    EXPECT_EQ(value("controllers.ini", "keyboard", "mouse_invert_y"), "on");
    // Both settings share one file, so the key must also be absent from the section it does not
    // belong to.
    EXPECT_EQ(value("controllers.ini", "general", "mouse_invert_y"), std::nullopt);
}

TEST_F(PanelModelTest, AMissingFileIsMadeByTheFirstChange) {
    // The config folder is not made here either, so the first change has to create the folder as
    // well as the file. The file then holds just the changed line, without the other defaults.
    PanelModel model({scratch_ / "config/graphics.ini", scratch_ / "config/controllers.ini"});
    go_to(model, "Resolution scale");
    const Outcome outcome = model.act(Action::left);
    ASSERT_TRUE(outcome.change);
    EXPECT_EQ(outcome.change->effect, Effect::resolution_scale);
    EXPECT_EQ(scratch_.read("config/graphics.ini"), "resolution_scale = 0.75\n");
}

TEST_F(PanelModelTest, AFileThatCannotBeWrittenIsReportedAndKeepsItsValue) {
    // A plain file stands where the folder should be, so nothing can be created below it, whatever
    // rights the test runs with.
    scratch_.write("blocker", "a file, not a folder");
    PanelModel model({scratch_ / "blocker/graphics.ini", scratch_ / "controllers.ini"});
    go_to(model, "Window");
    EXPECT_FALSE(model.act(Action::right).change);
    EXPECT_TRUE(model.message().starts_with("graphics.ini could not be written"))
        << model.message();
    // The row goes back to what is stored: it must not show Borderless when that was never
    // written.
    EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), "Windowed");
}

TEST_F(PanelModelTest, AButtonTakesAnotherJobByExchangeAndBackToTheGamesOwn) {
    PanelModel model = open("", "[general]\nbind_controls = game\n");
    go_to(model, "Button jobs");
    model.act(Action::confirm);
    ASSERT_EQ(model.page(), Page::pad_buttons);
    ASSERT_EQ(model.rows()[model.cursor()].label, "A");

    model.act(Action::right);  // B now does A's job, and A takes B's
    // The list is written whole, all sixteen names in a fixed order, although only the first two
    // changed places.
    EXPECT_EQ(value("controllers.ini", "general", "bind_controls"),
              "B, A, X, Y, STICK_L, STICK_R, L, R, ZL, ZR, PLUS, MINUS, LEFT, UP, RIGHT, DOWN");
    EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), "B");
    model.act(Action::down);
    EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), "A");

    // Left undoes the exchange. The list is then the game's own order again, and is stored as the
    // word game and not as sixteen names.
    model.act(Action::up);
    model.act(Action::left);
    EXPECT_EQ(value("controllers.ini", "general", "bind_controls"), "game");

    // Going back restores the cursor to the row that opened the page, not to the top.
    model.act(Action::back);
    EXPECT_EQ(model.page(), Page::main);
    EXPECT_EQ(model.rows()[model.cursor()].label, "Button jobs");
}

TEST_F(PanelModelTest, AKeyIsBoundOnceTheChoosingKeyIsLetGo) {
    PanelModel model = open("", "[keyboard]\nA = MOUSE2, ENTER\nB = SPACE\n");
    go_to(model, "Key bindings");
    model.act(Action::confirm);
    ASSERT_EQ(model.page(), Page::keys);
    EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), "MOUSE2, ENTER");
    model.act(Action::confirm);
    ASSERT_TRUE(model.capturing());
    EXPECT_EQ(model.value_text(model.rows()[model.cursor()]), "press a key...");
    EXPECT_FALSE(model.act(Action::down).change);  // menus wait while a key is asked for

    // The key that confirmed the row is still down at this point, so it is refused. The empty name
    // means no key is held; after it, the next name is bound. Without that wait, ENTER would bind
    // itself at once.
    EXPECT_FALSE(model.capture("ENTER")) << "the key that chose the slot";
    EXPECT_FALSE(model.capture(""));
    const std::optional<Change> change = model.capture("G");
    ASSERT_TRUE(change);
    EXPECT_FALSE(model.capturing());
    // The new key replaces the whole list, so both MOUSE2 and ENTER are gone.
    EXPECT_EQ(value("controllers.ini", "keyboard", "A"), "G");
    EXPECT_EQ(value("controllers.ini", "keyboard", "B"), "SPACE");

    model.act(Action::down);
    model.act(Action::confirm);
    // After a cancel, the same release and press that bound G above must bind nothing.
    model.cancel_capture();
    EXPECT_FALSE(model.capture(""));
    EXPECT_FALSE(model.capture("H"));
    EXPECT_EQ(value("controllers.ini", "keyboard", "B"), "SPACE");
}

TEST(ChoiceIndex, FindsListedValuesNumbersAndTheNearest) {
    constexpr Choice choices[] = {{"0.5", ""}, {"1.0", ""}, {"2.0", ""}};
    constexpr Choice words[] = {{"keep", ""}, {"stretch", ""}};
    // A value is matched as text first or as a number: 1 finds 1.0. Otherwise the nearest wins:
    // 1.6 is 0.4 from 2.0 and 0.6 from 1.0, and -7 ends at the first. Text that is no number, such
    // as big or an empty value, takes the index of the default in the third argument.
    EXPECT_EQ(choice_index(choices, "1", "1.0"), 1u);
    EXPECT_EQ(choice_index(choices, "1.6", "1.0"), 2u);
    EXPECT_EQ(choice_index(choices, "-7", "1.0"), 0u);
    EXPECT_EQ(choice_index(choices, "big", "1.0"), 1u);
    EXPECT_EQ(choice_index(words, "Stretch", "keep"), 1u);
    EXPECT_EQ(choice_index(words, "", "keep"), 0u);
}

}  // namespace
}  // namespace ks::display::panel
