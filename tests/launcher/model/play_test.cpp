/*
 * Runs the launcher's view model against a scratch repository whose game is a shell script, and
 * checks what the title and build screens say afterwards. A request to play is only noted when it
 * is made; the next update carries it out, so the tests that start a game call update before they
 * look at the result. The repository's host counts the games, the idle calls and the returns of
 * the window, and those counts show whether a game really ran.
 */
#include <gmock/gmock.h>

#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

TEST(ModelPlay, TheGameRunsAndTheLauncherComesBackWithItsCode) {
    const struct {
        std::string_view game;
        int code;
        std::string title, line;
    } cases[] = {
        {"exit 0", 0, "WELCOME BACK", "Welcome back."},
        {"exit 3", 3, "THE GAME STOPPED",
         "The game stopped with exit code 3. Its log is in build/run."},
        // A crash is no clean end: the signal shows as the shell shows it.
        {"kill -SEGV $$", 139, "THE GAME STOPPED",
         "The game stopped with exit code 139. Its log is in build/run."},
    };
    for (const auto& row : cases) {
        // Each row gets a fresh repository, because the checks below expect the host's count to go
        // from 0 to 1.
        test::ModelRepository repo;
        // The script's own exit status becomes the game's code. A shell that kills itself with
        // SIGSEGV, signal 11, is reported as 128 + 11 = 139.
        repo.make_built(row.game);
        ViewModel model(repo.settings(), repo.host);
        ASSERT_EQ(model.vars().status_title, "READY") << row.game;
        model.activate_menu_item(0);  // Play
        EXPECT_EQ(repo.host.games, 0) << "the game starts from the main loop, not from the event";
        // This one call runs the game to its end, so the exit code and the new title can be read
        // straight after it.
        model.update(std::chrono::steady_clock::now());
        EXPECT_EQ(repo.host.games, 1) << row.game;
        EXPECT_EQ(model.game_exit_code(), row.code) << row.game;
        EXPECT_EQ(model.vars().status_title, row.title) << row.game;
        EXPECT_EQ(model.vars().status_line, row.line) << row.game;
        EXPECT_FALSE(model.quit_requested());
    }
}

TEST(ModelPlay, ExitCodesOfAPreviousRunKeepNeverRanApart) {
    const struct {
        // No value means that no run came before. That differs from 0, which is a run that ended
        // well and is greeted as such.
        std::optional<int> returned;
        std::string title;
    } cases[] = {
        {std::nullopt, "READY"},
        {0, "WELCOME BACK"},
        {5, "THE GAME STOPPED"},
        {-1, "THE GAME STOPPED"},  // the host did not start at all
    };
    for (const auto& row : cases) {
        test::ModelRepository repo;
        repo.make_built();
        ModelSettings settings = repo.settings();
        settings.returned = row.returned;
        ViewModel model(std::move(settings), repo.host);
        EXPECT_EQ(model.vars().status_title, row.title) << row.returned.value_or(-99);
        // The bad mark goes with the stopped title alone: 5 and -1 set it, 0 and no value do not.
        EXPECT_EQ(model.vars().status_bad, row.title == "THE GAME STOPPED");
    }
}

TEST(ModelPlay, PlayModeEndsTheLauncherAfterTheGame) {
    test::ModelRepository repo;
    // The game has to last a moment, or it could be over before the idle callback was called even
    // once.
    repo.make_built("sleep 0.2");
    ModelSettings settings = repo.settings();
    // Play mode needs no menu item and no call of play: the first update starts the game by
    // itself.
    settings.play = true;
    ViewModel model(std::move(settings), repo.host);
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(repo.host.games, 1);
    EXPECT_GT(repo.host.idles, 0);
    EXPECT_TRUE(model.quit_requested());
}

TEST(ModelPlay, AGameThatIsNotBuiltSaysWhyOnTheTitle) {
    // Without make_built the repository holds no game, so the start is refused before the window
    // hides.
    test::ModelRepository repo;
    ViewModel model(repo.settings(), repo.host);
    model.play();
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(repo.host.games, 0) << "the window hid for a game that never started";
    EXPECT_EQ(repo.host.shown_again, 0);
    EXPECT_EQ(model.vars().status_title, "NOT READY");
    EXPECT_EQ(model.vars().status_line, "The game is not built yet.");
    EXPECT_TRUE(model.vars().status_bad);
}

// The game asks for another of its programs: one that is not built keeps the launcher up with the
// reason, in play mode too; a damaged request is an ordinary end, said once in the log.
TEST(ModelPlay, ASwitchThatCannotBeFollowedEndsOnTheTitle) {
    const struct {
        // The doubled backslashes leave the escapes for the shell's printf. The unbuilt record is
        // the magic, program 5 and length 0, four bytes each; the damaged one stops after 6 of
        // those 12 bytes.
        std::string name, record;
        bool play_mode;
        std::string title, line;
        std::size_t logged;
    } cases[] = {
        {"unbuilt, play mode", "KSPS\\005\\000\\000\\000\\000\\000\\000\\000", true, "NOT READY",
         "The game asked for another of its programs, which is not built.", 0},
        {"unbuilt", "KSPS\\005\\000\\000\\000\\000\\000\\000\\000", false, "NOT READY",
         "The game asked for another of its programs, which is not built.", 0},
        {"damaged", "KSPS\\002\\000", false, "THE GAME STOPPED",
         "The game stopped with exit code 86. Its log is in build/run.", 1},
    };
    for (const auto& row : cases) {
        test::ModelRepository repo;
        // The script runs in build/run, so ../userdata is build/userdata.
        repo.make_built(fmt::format(
            "mkdir -p ../userdata\nprintf '{}' > ../userdata/program_switch.bin\nexit 86",
            row.record));
        ModelSettings settings = repo.settings();
        settings.play = row.play_mode;
        ViewModel model(std::move(settings), repo.host);
        // In the play mode row this comes on top of the mode's own request, and still only one
        // game may run.
        model.play();
        model.update(std::chrono::steady_clock::now());
        EXPECT_EQ(repo.host.games, 1) << row.name;
        EXPECT_EQ(repo.host.shown_again, 1) << row.name;
        EXPECT_FALSE(model.quit_requested()) << row.name;
        EXPECT_EQ(model.vars().screen, "title") << row.name;
        EXPECT_EQ(model.vars().status_title, row.title) << row.name;
        EXPECT_EQ(model.vars().status_line, row.line) << row.name;
        EXPECT_TRUE(model.vars().status_bad) << row.name;
        // The code is that of the program that ran; the one that was refused leaves none of its
        // own.
        EXPECT_EQ(model.game_exit_code(), 86) << row.name;
        EXPECT_EQ(repo.host.logged.size(), row.logged) << row.name;
    }
}

TEST(ModelPlay, AStaleBuildAsksForARebuild) {
    test::ModelRepository repo;
    repo.make_built();
    // The version is overwritten after make_built, so the game's files are all there and only
    // their age is wrong.
    repo.folder.write("build/built_version", "v0.0.1");
    ViewModel model(repo.settings(), repo.host);
    EXPECT_EQ(model.vars().status_title, "UPDATED");
    EXPECT_EQ(model.vars().menu_desc, model.vars().status_line);
    model.play();
    model.update(std::chrono::steady_clock::now());
    // The change to the build screen is timed by the host's clock, so the clock moves on before
    // the second update.
    repo.host.clock = 1;
    model.update(std::chrono::steady_clock::now());
    EXPECT_EQ(repo.host.games, 0);
    EXPECT_EQ(model.vars().screen, "build");
    EXPECT_EQ(model.vars().build_error,
              "This game was built by an older version. Press Rebuild to update it.");
}

}  // namespace
}  // namespace ks::launcher
