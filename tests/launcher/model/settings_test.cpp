#include <gmock/gmock.h>

#include "launcher/jobs/settings_file.h"
#include "launcher/model/settings_schema.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

int row_of(std::string_view key) {
    const auto schema = settings_schema();
    for (std::size_t i = 0; i < schema.size(); ++i) {
        if (schema[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

TEST(SettingsSchema, StepsFromEveryKindOfValue) {
    const struct {
        std::string_view key, file_text;
        int direction;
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
        repo.folder.write(file.substr(repo.folder.path().string().size() + 1), row.file_text);
        ViewModel model(repo.settings(), repo.host);
        const int index = row_of(row.key);
        model.tab(static_cast<int>(settings_schema()[static_cast<std::size_t>(index)].tab));
        const auto shown = std::ranges::find(model.vars().settings, index, &SettingRow::index);
        ASSERT_NE(shown, model.vars().settings.end());
        EXPECT_EQ(shown->value, row.shown) << row.key << " " << row.file_text;
        model.setting(index, row.direction);
        EXPECT_EQ(ini_get(file, "", row.written_key, "?"), row.written)
            << row.key << " " << row.file_text << " " << row.direction;
    }
}

TEST(ModelSettings, ChangesLandInTheFilesAndAreThereNextTime) {
    test::ModelRepository repo;
    {
        ViewModel model(repo.settings(), repo.host);
        model.go("settings");
        repo.host.clock = 1;
        model.update(std::chrono::steady_clock::now());
        ASSERT_EQ(model.vars().screen, "settings");
        model.setting(row_of("frame_rate"), 1);
        model.setting(row_of("frame_rate"), 1);
        EXPECT_EQ(model.vars().settings[2].bump, "0.25s cubic-out bump-r-b");
        EXPECT_TRUE(model.vars().settings[2].changed);
        model.setting(row_of("vsync"), -1);
        EXPECT_EQ(model.vars().settings[2].bump, "none");
        EXPECT_EQ(model.vars().settings[3].bump, "0.25s cubic-out bump-l-a");
        EXPECT_TRUE(model.vars().settings[2].changed);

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
    EXPECT_EQ(ini_get(repo.paths.config + "/controllers.ini", "general", "button_prompts", "?"),
              "playstation");

    ViewModel again(repo.settings(), repo.host);
    again.tab(0);
    EXPECT_EQ(again.vars().settings[2].value, "120 fps");
    EXPECT_EQ(again.vars().settings[3].value, "Mailbox");
    EXPECT_FALSE(again.vars().settings[2].changed);
    EXPECT_EQ(again.glyph_back(), "gen:glyph?n=circle&c=eafaff");
}

}  // namespace
}  // namespace ks::launcher
