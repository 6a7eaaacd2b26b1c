/*
 * Covers the mods screen and the title menu of the ViewModel: toggles kept in mods.ini, the
 * sliding menu and its sounds, the address of the mods folder and the folder dialog. CountingHost
 * records the ticks, addresses and dialogs that the model asks for. It also supplies the clock,
 * which the tests set by hand, so a change of screen comes when a test moves the clock and calls
 * update().
 */
#include <gmock/gmock.h>

#include "launcher/jobs/settings_file.h"
#include "launcher/model/file_address.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;
using testing::Field;

TEST(ModelMods, AToggleLandsInModsIniAndIsThereNextTime) {
    test::ModelRepository repo;
    repo.folder.write("mods/speed/exefs/speed.pchtxt", "");
    {
        ViewModel model(repo.settings(), repo.host);
        model.go("mods");
        repo.host.clock = 1;
        model.update(std::chrono::steady_clock::now());
        ASSERT_THAT(model.vars().mods, ElementsAre(Field(&ModRow::name, "Faster runs"),
                                                   Field(&ModRow::name, "Skins")));
        // The script marks only skins as romfs-only; a mod without that mark counts as code.
        EXPECT_EQ(model.vars().mods[0].kind, "Code");
        EXPECT_EQ(model.vars().mods[1].kind, "RomFS");
        EXPECT_EQ(model.vars().mods_summary, "0 of 2 mods on");
        model.toggle_mod(1);
        // Skins changes no code, so no rebuild is due; the toggle of speed below does ask for one.
        EXPECT_FALSE(model.vars().mods_rebuild);
        EXPECT_EQ(model.vars().mods_summary, "1 of 2 mods on");
        model.toggle_mod(0);
        EXPECT_TRUE(model.vars().mods[0].on);
        EXPECT_EQ(model.vars().mods_summary,
                  "2 of 2 mods on · A code mod changed, so rebuild to apply it.");
        model.toggle_mod(2);  // no such row
    }
    // The first model is gone by now, so what the next one knows has to come from the file.
    EXPECT_EQ(ini_get(repo.paths.config + "/mods.ini", "mods", "speed", "?"), "on");
    EXPECT_EQ(ini_get(repo.paths.config + "/mods.ini", "mods", "skins", "?"), "on");

    ViewModel again(repo.settings(), repo.host);
    // The count is there before refresh_mods has asked the tool for its list.
    EXPECT_THAT(again.vars().footer_info, testing::EndsWith(" · 2 mods on"));
    again.refresh_mods();
    // This model saw no toggle, so the summary counts the code mods and asks for no rebuild.
    EXPECT_EQ(again.vars().mods_summary, "2 of 2 mods on · 1 in code.");
}

TEST(ModelTitle, TheMenuSlidesAroundItsSelection) {
    test::ModelRepository repo;
    // Without a built tree the menu would begin with the setup entry and not with Play.
    repo.make_built();
    ViewModel model(repo.settings(), repo.host);
    std::vector<std::string> labels;
    for (const MenuRow& row : model.vars().menu)
        labels.push_back(row.label);
    EXPECT_THAT(labels, ElementsAre("Play", "Mods", "Settings", "Your dump", "Rebuild", "Quit"));

    model.step_menu(-1);  // wraps to the last row
    EXPECT_EQ(model.vars().menu_sel, 5);
    EXPECT_EQ(model.vars().menu_desc, "Close the launcher.");
    const MenuRow& first = model.vars().menu[0];
    // Each row lies 58dp from the next, so the first, five above the selection, is at -5 * 58 =
    // -290dp. One row away the scale drops by 0.12 to 0.88, but here it stands at 0.64, a drop of
    // three rows and not five.
    EXPECT_EQ(first.transform, "translateY(-290dp) scale(0.64)");
    EXPECT_EQ(first.opacity, 0.0f);
    EXPECT_TRUE(first.far);
    EXPECT_EQ(model.vars().menu[4].transform, "translateY(-58dp) scale(0.88)");
    EXPECT_EQ(model.vars().menu[4].opacity, 0.42f);
    EXPECT_EQ(repo.host.ticks, std::vector{Tick::moved});

    // A click on a row that is not selected only selects it; a click on the selected row runs it.
    model.menu_click(1);  // selects
    EXPECT_EQ(model.vars().menu_sel, 1);
    EXPECT_EQ(model.vars().screen, "title");
    model.menu_click(1);  // and runs
    EXPECT_TRUE(model.vars().leaving);
    model.go("settings");  // a second switch only changes where it goes
    // At 0.1 the old screen is still leaving; by 0.25 the switch has taken place. It ends at
    // settings although the click asked for mods.
    repo.host.clock = 0.1;
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(model.vars().screen, "title");
    repo.host.clock = 0.25;
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(model.vars().screen, "settings");
    EXPECT_FALSE(model.vars().leaving);
    // One tick for the step, one for the selecting click and one for leaving: the second go() adds
    // none.
    EXPECT_THAT(repo.host.ticks, ElementsAre(Tick::moved, Tick::moved, Tick::leaving));

    model.go_back();
    repo.host.clock = 1;
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(model.vars().screen, "title");
    EXPECT_EQ(repo.host.ticks.back(), Tick::leaving_for_title);
    // Row 5 is Quit, and it runs at once although row 1 is the selected one.
    model.activate_menu_item(5);
    EXPECT_TRUE(model.quit_requested());
}

TEST(ModelTitle, SoundsOffPlaysNoTick) {
    test::ModelRepository repo;
    repo.folder.write("config/launcher.ini", "sounds = off\n");
    ViewModel model(repo.settings(), repo.host);
    // With sounds on, a step of the menu gives Tick::moved.
    model.step_menu(1);
    EXPECT_TRUE(repo.host.ticks.empty());
}

TEST(ModelTitle, TheModsFolderOpensByAnEncodedAddress) {
    const struct {
        std::string_view folder, address;
    } cases[] = {
        {"/home/me/mods", "file:///home/me/mods"},
        {"/home/me/my mods #2/100%", "file:///home/me/my%20mods%20%232/100%25"},
        {"C:/Games/mods", "file:///C%3A/Games/mods"},
        {"/h\xc3\xa9/mods", "file:///h%C3%A9/mods"},
    };
    // Each UTF-8 byte outside the plain characters is encoded by itself, so the two bytes of é
    // become %C3%A9, while slashes stay. A bare # would begin a fragment and cut the path short. A
    // drive gets a slash before it and its colon encoded.
    for (const auto& row : cases)
        EXPECT_EQ(file_address(row.folder), row.address) << row.folder;

    test::ModelRepository repo;
    ViewModel model(repo.settings(), repo.host);
    model.open_mods();
    EXPECT_THAT(repo.host.urls, ElementsAre(file_address(repo.paths.mods)));
    EXPECT_TRUE(is_folder(repo.paths.mods));
}

TEST(ModelTitle, ADialogsChoiceArrivesAtTheNextTurnAndUndoesTheCheck) {
    test::ModelRepository repo;
    ViewModel model(repo.settings(), repo.host);
    model.set_dump("/good");
    model.check_dump();
    test::ModelRepository::run_job(model);
    ASSERT_TRUE(model.vars().verified);
    // This only opens the dialog; the answer comes separately, through folder_chosen.
    model.browse(0);
    EXPECT_EQ(repo.host.dialogs, 1);
    // The answer may come from another thread. Joining it first shows that the old dump stays
    // because no update() has run, not because the thread was late.
    std::thread([&] { model.folder_chosen("/other"); }).join();
    EXPECT_EQ(model.vars().dump, "/good");
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(model.vars().dump, "/other");
    // The verdict was about /good and says nothing of the new folder.
    EXPECT_FALSE(model.vars().verified);
}

}  // namespace
}  // namespace ks::launcher
