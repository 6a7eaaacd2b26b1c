/*
 * Follows settings from the files on disk to the rows of the settings screen and back. The tests
 * write or leave out a file, build a view model, open a tab and step a row, then read the file
 * again or build a second model to see what was kept. The texture tests do the same for the
 * converted texture cache: its state on disk decides the note, the action and the switch that the
 * section offers.
 */
#include <gmock/gmock.h>

#include "launcher/jobs/settings_file.h"
#include "launcher/jobs/system.h"
#include "launcher/model/settings_schema.h"
#include "launcher/model/texture_cache.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

// Turns a key into its place in the schema, which is the index that the model's setting call
// takes. The result is -1 for an unknown key, and the callers use it as an index unchecked, so
// they must name keys that the schema holds.
int row_of(std::string_view key) {
    const auto schema = settings_schema();
    for (std::size_t i = 0; i < schema.size(); ++i) {
        if (schema[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(SettingsSchema, StepsFromEveryKindOfValue) {
    // Steps wrap at both ends: 240 goes up to 30, and 30 goes down to 240. A value that is not on
    // the list, such as 75, goes to its neighbour in the chosen direction, 60 or 90. An unknown
    // word goes forward to auto and backward to mailbox. An empty file shows the default of 60,
    // and one step up from there writes 90.
    const struct {
        std::string_view key, file_text;
        int direction;
        // The shown text is what the row says before the step, and the written value is what the
        // file holds after it. The size row writes two keys, so its width and height are checked
        // in separate cases.
        std::string_view shown, written_key, written;
    } cases[] = {
        {"frame_rate", "frame_rate = 240\n", 1, "240 fps", "frame_rate", "30"},
        {"frame_rate", "frame_rate = 30\n", -1, "30 fps", "frame_rate", "240"},
        {"frame_rate", "frame_rate = 75\n", -1, "75", "frame_rate", "60"},
        {"frame_rate", "frame_rate = 75\n", 1, "75", "frame_rate", "90"},
        {"frame_rate", "", 1, "60 fps", "frame_rate", "90"},
        {"size", "width = 2048\nheight = 1152\n", 1, "2048x1152", "width", "2560"},
        {"size", "width = 2048\nheight = 1152\n", -1, "2048x1152", "height", "1080"},
        {"resolution_scale", "resolution_scale = 1\n", 1, "720p", "resolution_scale", "1.25"},
        {"vsync", "vsync = sometimes\n", -1, "sometimes", "vsync", "mailbox"},
        {"vsync", "vsync = sometimes\n", 1, "sometimes", "vsync", "auto"},
        {"window", "window = FULLSCREEN\n", 1, "Fullscreen", "window", "windowed"},
    };
    for (const auto& row : cases) {
        test::ModelRepository repo;
        const std::string file = repo.paths.config + "/graphics.ini";
        // The scratch folder takes paths relative to itself, so its own path and the slash are cut
        // off. With a folder of /tmp/x, 6 characters, the copy starts at 7.
        repo.folder.write(file.substr(repo.folder.path().string().size() + 1), row.file_text);
        ViewModel model(repo.settings(), repo.host);
        const int index = row_of(row.key);
        model.tab(static_cast<int>(settings_schema()[static_cast<std::size_t>(index)].tab));
        // The rows are those of the open tab, so the place in the list is not the place in the
        // schema, and the row is found by the index it carries.
        const auto shown = std::ranges::find(model.vars().settings, index, &SettingRow::index);
        ASSERT_NE(shown, model.vars().settings.end());
        EXPECT_EQ(shown->value, row.shown) << row.key << " " << row.file_text;
        model.setting(index, row.direction);
        // The step is in the file at once, with no call to save. The question mark stands for a
        // missing key, so it can never pass as a written value.
        EXPECT_EQ(ini_get(file, "", row.written_key, "?"), row.written)
            << row.key << " " << row.file_text << " " << row.direction;
    }
}

TEST(ModelSettings, ChangesLandInTheFilesAndAreThereNextTime) {
    test::ModelRepository repo;
    {
        // The first model lives only in this block, so the second one below can know the changes
        // from the files alone.
        ViewModel model(repo.settings(), repo.host);
        model.go("settings");
        repo.host.clock = 1;
        model.update(std::chrono::steady_clock::now());
        ASSERT_EQ(model.vars().screen, "settings");
        model.setting(row_of("frame_rate"), 1);
        // Two steps up from the default of 60 pass 90 and end on 120, which is what the file must
        // hold later.
        model.setting(row_of("frame_rate"), 1);
        // The name tells the direction and the turn: r-b follows a second step to the right, l-a a
        // first step to the left.
        EXPECT_EQ(model.vars().settings[2].bump, "0.25s cubic-out bump-r-b");
        EXPECT_TRUE(model.vars().settings[2].changed);
        model.setting(row_of("vsync"), -1);
        // Only the row that was stepped last keeps a bump, while the changed mark stays on every
        // row that was edited.
        EXPECT_EQ(model.vars().settings[2].bump, "none");
        EXPECT_EQ(model.vars().settings[3].bump, "0.25s cubic-out bump-l-a");
        EXPECT_TRUE(model.vars().settings[2].changed);

        // Tab numbers wrap around the four tabs: -1 becomes 3, and 5 further down becomes 1.
        model.tab(-1);
        EXPECT_EQ(model.vars().tab, 3);
        EXPECT_EQ(model.glyph_ok(), "gen:glyph?n=enter&c=eafaff");
        model.setting(row_of("button_prompts"), 1);
        // The named style shows at once, and no pad changes it.
        EXPECT_EQ(model.glyph_ok(), "gen:glyph?n=cross&c=eafaff");
        model.set_glyph_style(GlyphStyle::nintendo);
        EXPECT_EQ(model.glyph_ok(), "gen:glyph?n=cross&c=eafaff");
        model.tab(5);
        EXPECT_EQ(model.vars().tab, 1);
    }
    EXPECT_EQ(ini_get(repo.paths.config + "/graphics.ini", "", "frame_rate", "?"), "120");
    EXPECT_EQ(ini_get(repo.paths.config + "/graphics.ini", "", "vsync", "?"), "mailbox");
    // The button prompts live in another file and under a section, unlike the graphics keys, which
    // stand before any section.
    EXPECT_EQ(ini_get(repo.paths.config + "/controllers.ini", "general", "button_prompts", "?"),
              "playstation");

    ViewModel again(repo.settings(), repo.host);
    again.tab(0);
    EXPECT_EQ(again.vars().settings[2].value, "120 fps");
    EXPECT_EQ(again.vars().settings[3].value, "Mailbox");
    // The changed mark belongs to edits made in this model, so a stored 120 comes back without it.
    EXPECT_FALSE(again.vars().settings[2].changed);
    EXPECT_EQ(again.glyph_back(), "gen:glyph?n=circle&c=eafaff");
}

TEST(TextureCacheNote, SaysWhatTheCacheIsWorthNow) {
    // The notes count in decimal gigabytes and round to one place, so 15.96 billion bytes read as
    // 16.0 GB.
    constexpr std::uint64_t gb = 1'000'000'000;
    // The room needed is compared with the free space plus what is already written, and 19.5 GB is
    // enough. With 4 GB written, 15.49 GB free makes 19.49 and is refused, while 15.5 makes
    // exactly 19.5 and passes. A complete cache needs no more room, so its free space of 0 does
    // not matter.
    const struct {
        TextureCache cache;
        std::string_view note;
    } cases[] = {
        {{.bytes = 15'960'000'000, .available = 0, .complete = true, .on = true},
         "In use: 16.0 GB in build/cache/bc7. On a hard disk they can freeze cutscenes: turn them "
         "off there. Remove them to get the space back."},
        {{.bytes = 12 * gb, .available = 0, .complete = true, .on = false},
         "Turned off: 12.0 GB kept in build/cache/bc7, and the game decodes textures as it comes "
         "to them. Turn them on for a sharper picture and less CPU work."},
        // What is written already counts toward the room needed.
        {{.bytes = 4 * gb, .available = 15'490'000'000, .complete = false},
         "Needs about 20 GB free on this drive, and it has 15.5 GB."},
        {{.bytes = 4 * gb, .available = 15'500'000'000, .complete = false},
         "Stopped part way, 4.0 GB so far of about 16 GB. Continue, or remove them."},
        {{.bytes = 0, .available = 19'500'000'000, .complete = false, .on = false},
         "Normally made after a build. Takes about 16 GB of disk (20 GB free), 16 minutes on 4 "
         "cores, roughly 33 on a Steam Deck. Less CPU work while playing, a sharper picture."},
    };
    for (const auto& [cache, note] : cases)
        EXPECT_EQ(texture_note(cache), note) << cache.bytes << " " << cache.available;
}

// The section reads the cache folder afresh at each rebuild of the rows and offers what fits it.
TEST(ModelSettings, TheTextureSectionFollowsTheCache) {
    test::ModelRepository repo;
    repo.make_built();
    repo.folder.write("build/cache/bc7/a.bc7", std::string(1000, 'a'));
    // The second file lies a folder deeper, so the sum of 1000 + 24 = 1024 shows that the
    // subfolders are counted too.
    repo.folder.write("build/cache/bc7/deep/b.bc7", std::string(24, 'b'));
    const TextureCache partial = read_texture_cache(repo.paths);
    EXPECT_EQ(partial.bytes, 1024u);
    EXPECT_FALSE(partial.complete);
    EXPECT_TRUE(partial.on);
    const auto free = free_bytes(repo.folder.path());
    ASSERT_TRUE(free);
    // Other programs may write to the drive between the two readings, so they may differ by 64 MB.
    EXPECT_NEAR(static_cast<double>(partial.available), static_cast<double>(*free), 64e6);

    ViewModel model(repo.settings(), repo.host);
    model.tab(static_cast<int>(SettingTab::picture));
    EXPECT_EQ(model.vars().tex_note, texture_note(partial));
    EXPECT_EQ(model.vars().tex_action, "Continue converting");
    EXPECT_TRUE(model.vars().tex_remove);
    // A cache that is only part done can be continued or removed, but not switched on or off.
    EXPECT_EQ(model.vars().tex_switch, "");

    // The file's presence alone marks the cache as complete; its content is empty. The model sees
    // it once the tab is opened again.
    repo.folder.write("build/cache/bc7/complete", "");
    model.tab(static_cast<int>(SettingTab::picture));
    // The 1024 bytes round down to 0.0 GB. Only the first 14 characters are compared, as the
    // advice behind them is tested above.
    EXPECT_EQ(model.vars().tex_note.substr(0, 14), "In use: 0.0 GB");
    EXPECT_EQ(model.vars().tex_action, "");
    EXPECT_EQ(model.vars().tex_switch, "Turn them off");
    // Switching and removing both refresh the section themselves, so no tab call is needed after
    // them.
    model.switch_textures();
    EXPECT_EQ(model.vars().tex_note.substr(0, 18), "Turned off: 0.0 GB");
    EXPECT_EQ(model.vars().tex_switch, "Turn them on");

    model.remove_textures();
    // The complete marker goes with the folder, which brings the section back to its first offer.
    EXPECT_FALSE(std::filesystem::exists(repo.folder / "build/cache/bc7"));
    EXPECT_EQ(model.vars().tex_action, "Convert textures");
    EXPECT_FALSE(model.vars().tex_remove);
    EXPECT_EQ(model.vars().tex_switch, "");
}

}  // namespace
}  // namespace ks::launcher
