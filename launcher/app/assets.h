// The pictures and fonts that the application lends the screens: textures by source, made once
// and kept (generated ones by the rasterisers, files through stb_image), and the interface's
// faces by role.
#pragma once

#include <map>
#include <set>
#include <string>

#include "launcher/render/ui_renderer.h"
#include "launcher/screens/screens.h"

namespace ks::launcher::app {

class AssetStore final : public UiAssets {
public:
    AssetStore(render::UiRenderer& renderer, std::string ui_folder)
        : renderer_(renderer), ui_(std::move(ui_folder)) {}
    ~AssetStore() override;

    UiTexture texture(std::string_view source) override;
    ImFont* font(FontRole role) override;

    // Loads the faces into the current context's atlas at `scale` and uploads it. A face that is
    // missing is said once on standard error; a stand-in of its size takes its place.
    void load_fonts(const std::vector<std::string>& folders, float scale);

    std::size_t texture_count() const { return textures_.size(); }

private:
    UiTexture load(const std::string& source);

    render::UiRenderer& renderer_;
    std::string ui_;
    std::map<std::string, UiTexture, std::less<>> textures_;
    std::map<FontRole, ImFont*> fonts_;
    std::set<std::string, std::less<>> said_missing_;
    ImTextureID atlas_ = nullptr;
};

// Premultiplies straight RGBA bytes in place.
void premultiply(std::uint8_t* pixels, std::size_t count);

}  // namespace ks::launcher::app
