// No screen draws text over text, whichever faces the launcher found: every screen and settings
// tab is drawn as the launcher draws it, and the boxes of the glyphs in its draw lists are
// compared with each other.
#include <gmock/gmock.h>

#include <chrono>

#include "launcher/screens/faces.h"
#include "launcher/screens/screens.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

// The faces and a picture for every source, as the application lends them.
class FaceAssets final : public UiAssets {
public:
    explicit FaceAssets(std::map<FontRole, ImFont*> fonts) : fonts_(std::move(fonts)) {}
    UiTexture texture(std::string_view source) override {
        // Glyphs are twice as wide as high where they are keys with words on them.
        return {picture_id, source.contains("enter") ? 120.0f : 80.0f, 80};
    }
    ImFont* font(FontRole role) override { return fonts_.at(role); }

    static inline const ImTextureID picture_id = reinterpret_cast<ImTextureID>(2);

private:
    std::map<FontRole, ImFont*> fonts_;
};

struct GlyphBox {
    ImVec2 min, max;
    unsigned codepoint;

    float area() const { return (max.x - min.x) * (max.y - min.y); }
};

// The glyphs of the last rendered frame: the quads that sample a glyph of the atlas.
std::vector<GlyphBox> drawn_glyphs(const ImFontAtlas& atlas) {
    struct Source {
        ImVec2 uv_min, uv_max;
        unsigned codepoint;
    };
    std::vector<Source> sources;
    for (const ImFont* font : atlas.Fonts)
        for (const ImFontGlyph& glyph : font->Glyphs)
            if (glyph.Visible)
                sources.push_back({{glyph.U0, glyph.V0}, {glyph.U1, glyph.V1}, glyph.Codepoint});
    const auto source_of = [&](ImVec2 uv) -> const Source* {
        for (const Source& source : sources)
            if (uv.x > source.uv_min.x && uv.x < source.uv_max.x && uv.y > source.uv_min.y &&
                uv.y < source.uv_max.y)
                return &source;
        return nullptr;
    };

    std::vector<GlyphBox> boxes;
    const ImDrawData& data = *ImGui::GetDrawData();
    for (const ImDrawList* list : data.CmdLists) {
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.TextureId != atlas.TexID)
                continue;
            for (unsigned i = 0; i + 6 <= command.ElemCount; i += 6) {
                const ImDrawIdx* index = &list->IdxBuffer[int(command.IdxOffset + i)];
                const ImDrawVert& first = list->VtxBuffer[int(command.VtxOffset + index[0])];
                const ImDrawVert& third = list->VtxBuffer[int(command.VtxOffset + index[2])];
                const ImVec2 middle((first.uv.x + third.uv.x) / 2, (first.uv.y + third.uv.y) / 2);
                const Source* source = source_of(middle);
                if (source == nullptr || (first.col >> IM_COL32_A_SHIFT & 0xFF) == 0)
                    continue;
                boxes.push_back(
                    {{std::min(first.pos.x, third.pos.x), std::min(first.pos.y, third.pos.y)},
                     {std::max(first.pos.x, third.pos.x), std::max(first.pos.y, third.pos.y)},
                     source->codepoint});
            }
        }
    }
    return boxes;
}

// Text around a glyph, as it was drawn: the glyphs on its line within a few of its height.
std::string line_near(const std::vector<GlyphBox>& boxes, std::size_t at) {
    const GlyphBox& centre = boxes[at];
    const float height = centre.max.y - centre.min.y;
    std::string text;
    for (std::size_t i = at >= 12 ? at - 12 : 0; i < std::min(boxes.size(), at + 12); ++i) {
        const GlyphBox& box = boxes[i];
        if (std::abs(box.max.y - centre.max.y) < height * 0.6f && box.codepoint < 128)
            text += char(box.codepoint);
    }
    return text;
}

// Whether `b` is the glyph that follows `a` in one text: drawn next, on its line, to its right.
// The boxes of two such glyphs may touch, as a small "." does the digits around it.
bool follows(const GlyphBox& a, const GlyphBox& b) {
    return b.min.x >= a.min.x && std::abs(b.max.y - a.max.y) < (a.max.y - a.min.y) * 0.6f;
}

// Glyphs that share more than a fifth of the smaller one, but for neighbours in one text.
std::vector<std::string> overlaps(const std::vector<GlyphBox>& boxes) {
    std::vector<std::string> found;
    for (std::size_t a = 0; a < boxes.size(); ++a) {
        for (std::size_t b = a + 1; b < boxes.size(); ++b) {
            if (b == a + 1 && follows(boxes[a], boxes[b]))
                continue;
            const float width =
                std::min(boxes[a].max.x, boxes[b].max.x) - std::max(boxes[a].min.x, boxes[b].min.x);
            const float height =
                std::min(boxes[a].max.y, boxes[b].max.y) - std::max(boxes[a].min.y, boxes[b].min.y);
            if (width <= 0 || height <= 0 ||
                width * height <= 0.2f * std::min(boxes[a].area(), boxes[b].area()))
                continue;
            found.push_back(
                fmt::format("\"{}\" over \"{}\"", line_near(boxes, a), line_near(boxes, b)));
            if (found.size() >= 5)
                return found;
        }
    }
    return found;
}

// The faces that a launcher may end up with.
struct FaceChoice {
    std::string name;
    std::vector<std::string> folders;
    std::string system_folder;
};

std::vector<FaceChoice> face_choices() {
    return {
        {"its own faces", {(ks::test::repository() / "deps/fonts").string()}, ""},
        {"the system's stand-ins", {}, std::string(system_font_folder)},
        {"the library's own face", {}, ""},
    };
}

// One state of the screens to look at.
struct View {
    std::string name, screen;
    int tab = 0;
    std::function<void(ViewModel&, test::ModelRepository&)> prepare = {};
};

class TextOverlap : public testing::TestWithParam<FaceChoice> {
protected:
    TextOverlap() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        io.IniFilename = nullptr;
        faces = load_faces(*io.Fonts, GetParam().folders, 1, GetParam().system_folder);
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    }
    ~TextOverlap() override { ImGui::DestroyContext(); }

    // Draws the view until it has come to rest, and the overlaps of its last frame.
    std::vector<std::string> look_at(const View& view) {
        test::ModelRepository repo;
        repo.make_built();
        repo.folder.write("config/mods.ini", "[mods]\nspeed = on\n");
        ModelSettings settings = repo.settings();
        settings.environment["KS_SCREEN"] = view.screen;
        settings.environment["KS_TAB"] = fmt::to_string(view.tab);
        settings.environment["KS_UPDATE_DEMO"] = "v0.5.0";
        ViewModel model(std::move(settings), repo.host);
        if (view.prepare)
            view.prepare(model, repo);
        FaceAssets assets(faces.fonts);
        double time = 0;
        for (int frame = 0; frame < 40; ++frame) {
            time += 1.0 / 60;
            repo.host.clock = time;
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            model.update(std::chrono::steady_clock::now());
            ImGui::NewFrame();
            draw_screens(model, assets, {.time = time, .delta = 1.0 / 60, .size = {1280, 800}});
            ImGui::Render();
        }
        return overlaps(drawn_glyphs(*ImGui::GetIO().Fonts));
    }

    FaceSet faces;
};

TEST_P(TextOverlap, NoScreenDrawsTextOverText) {
    const View views[] = {
        {"title", "title"},
        {"title, not built", "title", 0,
         [](ViewModel& model, test::ModelRepository& repo) {
             std::filesystem::remove(repo.folder / "build/game.so");
             model.refresh_status();
         }},
        {"title, the last row", "title", 0,
         [](ViewModel& model, test::ModelRepository&) { model.select_menu(99, false); }},
        {"setup", "setup", 0,
         [](ViewModel& model, test::ModelRepository&) {
             model.set_dump("/a/rather/long/path/to/the/players/own/dump/of/the/game/that/runs");
             model.check_dump();
             test::ModelRepository::run_job(model);
         }},
        {"setup, a modified dump", "setup", 0,
         [](ViewModel& model, test::ModelRepository&) {
             model.set_dump("/modified");
             model.check_dump();
             test::ModelRepository::run_job(model);
         }},
        {"build, done", "build", 0,
         [](ViewModel& model, test::ModelRepository&) {
             model.start_build();
             test::ModelRepository::run_job(model);
         }},
        {"build, failed, with its log", "build", 0,
         [](ViewModel& model, test::ModelRepository&) {
             model.set_dump("/unlinked");
             model.start_build();
             test::ModelRepository::run_job(model);
             model.toggle_log();
         }},
        {"build, running", "build", 0,
         [](ViewModel& model, test::ModelRepository&) {
             model.start_build();
             for (int turn = 0; turn < 200 && model.vars().percent < 30; ++turn) {
                 model.update(std::chrono::steady_clock::now());
                 std::this_thread::sleep_for(std::chrono::milliseconds(10));
             }
         }},
        {"settings, display", "settings", 0},
        {"settings, picture", "settings", 1},
        {"settings, upscaling", "settings", 2},
        {"settings, controls", "settings", 3},
        {"mods", "mods"},
    };
    for (const View& view : views)
        EXPECT_THAT(look_at(view), testing::IsEmpty()) << view.name << ", " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Faces, TextOverlap, testing::ValuesIn(face_choices()),
                         [](const testing::TestParamInfo<FaceChoice>& info) {
                             std::string name;
                             for (const char c : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

}  // namespace
}  // namespace ks::launcher
