/*
 * Checks how a game is started: the environment and arguments prepared for its host, the record
 * with which a running program asks for another, the loop that follows such requests, and the log
 * files. The first tests only prepare a start and compare the values. The later ones run shell
 * scripts in place of the host, and these leave their environment, folder and output in the
 * scratch folder for the test to read. An environment object carries its values from one start to
 * the next, so the order of starts matters where one is used again.
 */
#include "launcher/play/game_start.h"

#include <gmock/gmock.h>

#include "base/env.h"
#include "base/text.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using testing::HasSubstr;

// The ten variables that every start of the host receives.
constexpr std::string_view handed_over[] = {
    "KS_ROMFS",         "KS_PROGRAM",      "KS_USERDATA", "KS_CONFIG",     "KS_VK_CACHE",
    "KS_VK_CONTAINERS", "KS_SHADER_CACHE", "KS_TITLE",    "KS_VK_MISSING", "KS_VOLUME",
};

// A Kestrel folder whose programs 0 and 2 are built, with stand-in hosts.
struct BuiltGame {
    test::Scratch folder;
    LauncherPaths paths;

    // With a data folder the launcher is told to keep its written files there instead of in the
    // build folder.
    explicit BuiltGame(bool data_folder = false) {
        std::vector<std::string> arguments = {"kestrel-launcher"};
        if (data_folder)
            arguments.insert(arguments.end(), {"--data", (folder / "data").string()});
        // The launcher's own path is given as one inside the scratch folder, so the resolved paths
        // lie in there too.
        paths = resolve_paths(arguments, (folder / "build/kestrel-launcher").string(), {}).paths;
        // The empty name is program 0, which sits directly in the folders; the others have a
        // subfolder of their own.
        for (const std::string program : {"", "/program2"}) {
            folder.write("targets" + program + "/exefs/main.elf", "elf");
            folder.write("build" + program + "/game.so", "so");
        }
    }

    // Writes a shell script where the program's host is looked for. Until this is done the program
    // counts as not built, which the test of refused programs relies on.
    void host(const std::string& program_folder, std::string_view script) const {
        folder.write_script(Path("build") / program_folder / "kestrel-game", script);
    }
};

// Picks out the KS_ variables, so that whole maps can be compared whatever else the environment
// holds.
std::map<std::string, std::string> handed(const Environment& environment) {
    std::map<std::string, std::string> chosen;
    for (const auto& [name, value] : environment) {
        if (name.starts_with("KS_"))
            chosen[name] = value;
    }
    return chosen;
}

TEST(GameStart, HandsTheHostItsFolders) {
    const BuiltGame game;
    game.host("", "exit 0");
    game.host("program2", "exit 0");
    const LauncherPaths& p = game.paths;
    const std::string romfs0 = p.repo + "/targets/romfs",
                      romfs2 = p.repo + "/targets/program2/romfs";
    const std::string controllers = p.config + "/controllers.ini";
    const std::map<std::string, std::string> fixed = {
        {"KS_TITLE", "Kestrel"}, {"KS_VK_MISSING", "warn"}, {"KS_VOLUME", "100"}};
    // Adds the three fixed values to those of a row. An insert does not replace a key that is
    // there, so a row could also bring its own title or volume.
    const auto with = [&](std::map<std::string, std::string> more) {
        more.insert(fixed.begin(), fixed.end());
        return more;
    };
    const struct {
        std::string name;
        // What the player or an earlier start had set. A missing KS_PROGRAM counts as program 0,
        // but an empty one counts as another program, so that start gets its folders as a switch
        // does.
        Environment before;
        unsigned program;
        // On an ordinary start of program 0 the player's KS_ROMFS stays. On a switch it is
        // replaced, as it belongs to the program that was left, and the Vulkan cache folders are
        // set too.
        bool switched;
        // The whole map is compared, so a variable too many fails as well as a missing one. That
        // is how the row with our own KS_CONFIG shows its removal for program 0, while a path set
        // by the player stays.
        std::map<std::string, std::string> after;
    } cases[] = {
        {"program 0, ordinary", {}, 0, false, with({{"KS_ROMFS", romfs0}, {"KS_PROGRAM", "0"}})},
        {"the player's romfs stays",
         {{"KS_ROMFS", "/mine"}},
         0,
         false,
         with({{"KS_ROMFS", "/mine"}, {"KS_PROGRAM", "0"}})},
        {"a switch replaces it",
         {{"KS_ROMFS", "/mine"}},
         0,
         true,
         with({{"KS_ROMFS", romfs0},
               {"KS_PROGRAM", "0"},
               {"KS_VK_CACHE", p.cache + "/vk"},
               {"KS_VK_CONTAINERS", p.cache + "/vk_containers2"}})},
        {"an empty KS_PROGRAM differs from 0",
         {{"KS_PROGRAM", ""}},
         0,
         false,
         with({{"KS_ROMFS", romfs0},
               {"KS_PROGRAM", "0"},
               {"KS_VK_CACHE", p.cache + "/vk"},
               {"KS_VK_CONTAINERS", p.cache + "/vk_containers2"}})},
        {"program 2",
         {{"KS_TITLE", "Mine"}},
         2,
         true,
         {{"KS_ROMFS", romfs2},
          {"KS_PROGRAM", "2"},
          {"KS_VK_CACHE", p.cache + "/vk-program2"},
          {"KS_VK_CONTAINERS", p.cache + "/vk_containers2-program2"},
          {"KS_CONFIG", controllers},
          {"KS_TITLE", "Mine"},
          {"KS_VK_MISSING", "warn"},
          {"KS_VOLUME", "100"},
          {"KS_MODS", p.mods}}},
        {"our KS_CONFIG goes on program 0",
         {{"KS_CONFIG", controllers}},
         0,
         false,
         with({{"KS_ROMFS", romfs0}, {"KS_PROGRAM", "0"}})},
        {"the player's KS_CONFIG stays",
         {{"KS_CONFIG", "/my.ini"}},
         0,
         false,
         with({{"KS_ROMFS", romfs0}, {"KS_PROGRAM", "0"}, {"KS_CONFIG", "/my.ini"}})},
        // The host inherits the launcher's environment whole.
        {"the launcher's own switches go along",
         {{"KS_REPO", "/r"}, {"KS_TAB", "2"}},
         0,
         false,
         with({{"KS_ROMFS", romfs0}, {"KS_PROGRAM", "0"}, {"KS_REPO", "/r"}, {"KS_TAB", "2"}})},
    };
    for (const auto& row : cases) {
        // A new object for each row, because a start leaves its values behind in it.
        GameEnvironment environment(row.before);
        const GameStart start = test::must(environment.prepare(p, row.program, row.switched));
        EXPECT_EQ(handed(start.environment), row.after) << row.name;
        EXPECT_EQ(start.folder, p.run) << row.name;
        EXPECT_EQ(start.arguments.back(), game_main_elf_path(p, row.program)) << row.name;
    }

    // What one start set, the next one sees: back from program 2, program 0 gets its own folders.
    GameEnvironment environment({});
    // This start leaves KS_PROGRAM at 2, so the return to program 0 counts as a change of program
    // although it is not marked as a switch.
    test::must(environment.prepare(p, 2, true));
    const GameStart back = test::must(environment.prepare(p, 0, false));
    EXPECT_EQ(back.environment.at("KS_ROMFS"), romfs0);
    EXPECT_EQ(back.environment.at("KS_VK_CACHE"), p.cache + "/vk");
    // The path was set by the launcher for program 2 and not by the player, so it is taken out
    // again.
    EXPECT_FALSE(back.environment.contains("KS_CONFIG"));
}

TEST(GameStart, WithADataFolder) {
    const BuiltGame game(true);
    game.host("", "exit 0");
    GameEnvironment environment({});
    const GameStart start = test::must(environment.prepare(game.paths, 0, false));
    const Environment& e = start.environment;
    // The user data and the shader cache are named only because there is a data folder; the starts
    // without one above leave both out.
    EXPECT_EQ(e.at("KS_USERDATA"), game.paths.data + "/userdata");
    EXPECT_EQ(e.at("KS_SHADER_CACHE"), game.paths.data + "/cache/shaders");
    EXPECT_EQ(e.at("KS_VK_CACHE"), game.paths.data + "/cache/vk");
    EXPECT_EQ(e.at("KS_DATA"), game.paths.data);
    // The log moves along, away from the build folder.
    EXPECT_EQ(start.log, game.paths.data + "/logs/kestrel-game.log");
}

TEST(GameStart, RefusesAProgramThatIsNotBuilt) {
    const BuiltGame game;
    GameEnvironment environment({});
    // Program 0 has all its files except the host, and program 3 has none at all. The first start
    // and the switch are refused in different words.
    EXPECT_EQ(test::error_of(environment.prepare(game.paths, 0, false)),
              "The game is not built yet.");
    EXPECT_EQ(test::error_of(environment.prepare(game.paths, 3, true)),
              "The game asked for another of its programs, which is not built.");
}

// Builds a record: the magic, the program and the length in four bytes each, then the parameter.
// The length is passed separately, so that a case can state one that does not match.
std::string switch_record(std::string_view magic, std::uint32_t program, std::uint32_t length,
                          std::string_view parameter) {
    std::string record(magic);
    // The numbers are stored in the machine's byte order; on a little-endian machine program 2
    // gives the bytes 2, 0, 0, 0 that the scripts below print.
    record.append(reinterpret_cast<const char*>(&program), 4);
    record.append(reinterpret_cast<const char*>(&length), 4);
    return record.append(parameter);
}

TEST(GameStart, ReadsProgramSwitches) {
    const struct {
        std::string name, record;
        // No value means that the record must be refused. Programs 0 to 7 pass and 8 does not. The
        // cut off record promises 9 bytes and brings 5, and the long one is honest about its 70000
        // bytes but over the limit.
        std::optional<unsigned> program;
    } cases[] = {
        {"program 2", switch_record("KSPS", 2, 5, "hello"), 2},
        {"program 0", switch_record("KSPS", 0, 0, ""), 0},
        {"program 7", switch_record("KSPS", 7, 0, ""), 7},
        {"program 8", switch_record("KSPS", 8, 0, ""), {}},
        {"another magic", switch_record("KSPX", 1, 0, ""), {}},
        {"short", "KSPS\1\0\0", {}},
        {"cut off", switch_record("KSPS", 1, 9, "hello"), {}},
        {"too long", switch_record("KSPS", 1, 70000, std::string(70000, 'x')), {}},
    };
    const test::Scratch scratch;
    for (const auto& row : cases) {
        const Path file = scratch.write("switch.bin", row.record);
        const auto read = read_program_switch(file);
        if (row.program) {
            // There are two steps here: first whether there was a file at all, then whether its
            // record could be read.
            ASSERT_TRUE(read && *read) << row.name << ": " << test::error_of(read);
            EXPECT_EQ((*read)->program, *row.program) << row.name;
        } else {
            EXPECT_THAT(test::error_of(read), HasSubstr("is damaged")) << row.name;
        }
    }
    // A missing file is no error but simply no request, which keeps it apart from a damaged one.
    EXPECT_EQ(read_program_switch(scratch / "none.bin"), std::nullopt);
}

TEST(GameStart, FollowsAProgramSwitch) {
    const BuiltGame game;
    // Program 0 asks for program 2 with a parameter; program 2 reads it, as the real host does.
    game.host("", R"sh(
env > "$KS_USERDATA_PROBE/env0"
pwd > "$KS_USERDATA_PROBE/folder"
echo "main program"
mkdir -p ../userdata
printf 'KSPS\002\000\000\000\005\000\000\000hello' > ../userdata/program_switch.bin
exit 86)sh");
    // The parameter starts at byte 13, after the 12 bytes of magic, program and length. The script
    // removes the record once it has read it, and its exit code of 3 ends the chain.
    game.host("program2", R"sh(
env > "$KS_USERDATA_PROBE/env2"
echo "program $KS_PROGRAM with $(tail -c +13 ../userdata/program_switch.bin)"
rm ../userdata/program_switch.bin
exit 3)sh");
    // The scripts learn from this variable where to leave their findings. It has to be set before
    // the environment object is made, which takes over the variables of this process.
    test::ScopedEnv probe("KS_USERDATA_PROBE", game.folder.path().string());
    test::ScopedEnv repo("KS_REPO", "/launcher/only");
    // A value from the shell that runs the tests would otherwise be kept as the player's own.
    test::ScopedEnv romfs("KS_ROMFS", std::nullopt);

    GameEnvironment environment;
    int idles = 0;
    int starts = 0;
    // This returns only after the last program has ended, so both runs are behind it.
    const PlayOutcome outcome = play(game.paths, environment, 0, false,
                                     {.started = [&] { ++starts; }, .idle = [&] { ++idles; }});
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(outcome.runs, 2u);
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.error, "");
    // The newest run has the plain name, and the log of program 0 was moved to number 1 when
    // program 2 started.
    EXPECT_EQ(game.folder.read("build/run/kestrel-game.log"), "program 2 with hello\n");
    EXPECT_EQ(game.folder.read("build/run/kestrel-game.1.log"), "main program\n");
    EXPECT_EQ(split_lines(game.folder.read("folder")).front(), game.paths.run);
    EXPECT_FALSE(env::is_set("KS_ROMFS")) << "the launcher's own environment changed";

    for (const char* file : {"env0", "env2"}) {
        const std::string text = game.folder.read(file);
        for (const std::string_view name : handed_over) {
            // Without a data folder the user data and shader cache are not named for either
            // program. The config file and the two names that begin with KS_VK_C, the cache and
            // the containers, are expected only after the switch to program 2.
            if (name != "KS_USERDATA" && name != "KS_SHADER_CACHE" &&
                (name != "KS_CONFIG" || file == std::string("env2")) &&
                (!name.starts_with("KS_VK_C") || file == std::string("env2")))
                EXPECT_THAT(text, HasSubstr(fmt::format("\n{}=", name))) << file;
        }
        // The line breaks on both sides pin the whole line, so a longer name or value would not
        // pass.
        EXPECT_THAT(text, HasSubstr("\nKS_REPO=/launcher/only\n")) << file;
    }
    EXPECT_THAT(game.folder.read("env2"), HasSubstr("\nKS_MODS=" + game.paths.mods + "\n"));
    EXPECT_THAT(game.folder.read("env2"),
                HasSubstr("\nKS_ROMFS=" + game.paths.repo + "/targets/program2/romfs\n"));
}

TEST(GameStart, RefusesADamagedSwitchAndAnUnbuiltProgram) {
    const BuiltGame game;
    // With this unset the record is looked for in build/userdata, where the script writes it.
    test::ScopedEnv userdata("KS_USERDATA", std::nullopt);
    // One script serves all three cases and reads from the ask file which one to play. It runs in
    // build/run, so ../../ask is at the top of the scratch folder.
    game.host("", R"sh(
mkdir -p ../userdata
case "$(cat ../../ask)" in
damaged) printf 'KSPS\002\000\000' > ../userdata/program_switch.bin ;;
unbuilt) printf 'KSPS\005\000\000\000\000\000\000\000' > ../userdata/program_switch.bin ;;
esac
exit 86)sh");
    const Path record = game.folder / "build/userdata/program_switch.bin";

    game.folder.write("ask", "damaged");
    GameEnvironment environment;
    const PlayOutcome damaged = play(game.paths, environment, 0, false);
    EXPECT_EQ(damaged.runs, 1u);
    EXPECT_EQ(damaged.exit_code, 86);
    EXPECT_EQ(damaged.error, "") << "a damaged record is an ordinary end";
    // The reason goes into the note, which is kept apart from the error, so a caller can log it
    // without treating the end as a refusal.
    EXPECT_THAT(damaged.note, HasSubstr("is damaged"));

    game.folder.write("ask", "unbuilt");
    const PlayOutcome unbuilt = play(game.paths, environment, 0, false);
    // The refused program is not counted as a run.
    EXPECT_EQ(unbuilt.runs, 1u);
    EXPECT_EQ(unbuilt.error, "The game asked for another of its programs, which is not built.");
    // The record must be gone, or the next game that ends with 86 would seem to ask for the same
    // program again.
    EXPECT_FALSE(is_file(record)) << "a stale switch outlived the refusal";

    // This word matches no branch of the script, so the game ends with 86 and writes no record.
    // That is an ordinary end.
    game.folder.write("ask", "none");
    const PlayOutcome plain = play(game.paths, environment, 0, false);
    EXPECT_EQ(plain.exit_code, 86);
    EXPECT_EQ(plain.error, "");
}

TEST(GameStart, KeepsFourOlderLogs) {
    const test::Scratch scratch;
    const Path log = scratch / "kestrel-game.log";
    rotate_game_log(log);  // nothing there yet
    // Six runs are two more than are kept. Copy 1 holds run 6 and copy 4 holds run 3, which is 7
    // minus the copy's number; runs 1 and 2 have dropped out.
    for (int run = 1; run <= 6; ++run) {
        scratch.write("kestrel-game.log", fmt::format("run {}", run));
        rotate_game_log(log);
    }
    // The log is moved and not copied, so its name is free for the next run.
    EXPECT_FALSE(is_file(log));
    for (int copy = 1; copy <= 4; ++copy)
        EXPECT_EQ(scratch.read(fmt::format("kestrel-game.{}.log", copy)),
                  fmt::format("run {}", 7 - copy));
    EXPECT_FALSE(is_file(scratch / "kestrel-game.5.log"));
}

TEST(GameStart, AHostThatCannotStartGivesMinusOne) {
    const test::Scratch scratch;
    bool started = false;
    // No such file exists in the scratch folder. The result of -1 lies outside the codes 0 to 255
    // that a process can end with, so it cannot be mistaken for one.
    EXPECT_EQ(run_game({.arguments = {(scratch / "no-host").string()},
                        .folder = scratch.path().string(),
                        .log = (scratch / "logs/kestrel-game.log").string()},
                       {.started = [&] { started = true; }}),
              -1);
    EXPECT_FALSE(started) << "the window would hide for a game that never ran";
}

}  // namespace
}  // namespace ks::launcher
