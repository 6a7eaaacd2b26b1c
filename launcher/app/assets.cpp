/*
 * Turns picture sources and font roles into what the renderer draws. A source is looked up in a
 * cache and, the first time, rasterised or decoded, uploaded and kept until the store is
 * destroyed. The faces share one atlas texture, which each font load replaces. Pixels from files
 * and from the atlas are premultiplied before upload; generated pictures go up as they come.
 */
#include "launcher/app/assets.h"

#include <fmt/format.h>
#include <stb/stb_image.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "launcher/images/gen_image.h"
#include "launcher/screens/faces.h"

namespace ks::launcher::app {

// `count` is in pixels, not bytes. Division rounds down: 200 at alpha 128 becomes 100. Alpha stays
// as it is, so a second pass over the same pixels would darken them again.
void premultiply(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4)
        for (int c = 0; c < 3; ++c)
            pixels[c] = std::uint8_t(unsigned(pixels[c]) * pixels[3] / 255);
}

// The renderer is held by reference and used here, so it must outlive the store.
AssetStore::~AssetStore() {
    for (auto& [source, texture] : textures_)
        renderer_.release_texture(texture.id);
    renderer_.release_texture(atlas_);
}

UiTexture AssetStore::texture(std::string_view source) {
    if (const auto found = textures_.find(source); found != textures_.end())
        return found->second;
    const std::string key(source);
    const UiTexture made = load(key);
    // A failed load is kept too, as an empty texture, so a bad source is reported once and not
    // tried again on every frame.
    textures_.emplace(key, made);
    return made;
}

UiTexture AssetStore::load(const std::string& source) {
    if (images::is_generated(source)) {
        const images::GenImage image = images::generate(source);
        auto id = renderer_.create_texture(image.bytes().data(), image.width(), image.height());
        if (!id) {
            fmt::print(stderr, "launcher: {}: {}\n", source, id.error());
            return {};
        }
        return {*id, float(image.width()), float(image.height())};
    }
    // A file under the ui folder; what follows a "?" is no part of its name.
    const std::string name = source.substr(0, source.find('?'));
    const std::string path = name.starts_with('/') ? name : ui_ + "/" + name;
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for RGBA whatever the file holds, which the premultiplying and the upload
    // rely on.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        fmt::print(stderr, "launcher: picture {} cannot be read: {}\n", path,
                   stbi_failure_reason());
        return {};
    }
    premultiply(pixels, std::size_t(width) * height);
    auto id = renderer_.create_texture(pixels, width, height);
    stbi_image_free(pixels);
    if (!id) {
        fmt::print(stderr, "launcher: {}: {}\n", path, id.error());
        return {};
    }
    return {*id, float(width), float(height)};
}

// A role without a face falls back to ImGui's current font, so a context must exist.
ImFont* AssetStore::font(FontRole role) {
    const auto found = fonts_.find(role);
    return found != fonts_.end() ? found->second : ImGui::GetFont();
}

void AssetStore::load_fonts(const std::vector<std::string>& folders, float scale) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    FaceSet faces = load_faces(atlas, folders, scale);
    for (const std::string& file : faces.missing) {
        if (said_missing_.insert(file).second)
            fmt::print(stderr, "launcher: font {} missing; a stand-in takes its place\n", file);
    }
    fonts_ = std::move(faces.fonts);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // These pixels belong to the atlas: they are changed in place and not freed here.
    premultiply(pixels, std::size_t(width) * height);
    renderer_.release_texture(atlas_);
    auto id = renderer_.create_texture(pixels, width, height);
    atlas_ = id ? *id : nullptr;
    if (!id)
        fmt::print(stderr, "launcher: the fonts' texture: {}\n", id.error());
    atlas.SetTexID(atlas_);
}

}  // namespace ks::launcher::app
