// sample-game-assets SHADERS ROMFS MOD_ROMFS: makes the sample game's data files, and the texture
// that its polar-night mod replaces.
#include "base/files.h"
#include "sample/game/assets/assets.h"
#include "sample/game/romfs.h"
#include "sample/shader_asm/assembler.h"

namespace afterglow {
namespace {

using namespace ks;

Result<> put(const Path& path, const Bytes& contents) {
    KS_TRY(about(path, make_folders(path.parent_path())));
    return about(path, write_file(path, contents));
}

Result<Bytes> shader_file(const Path& source) {
    const auto [control, data] = KS_TRY(shader_asm::assemble_sections(KS_TRY(read_text(source))));
    Bytes file;
    append_record(file, ShaderHeader{std::uint32_t(control.size()), std::uint32_t(data.size())});
    append(file, control);
    append(file, data);
    return file;
}

Result<> make_assets(const Path& shaders, const Path& romfs, const Path& mod_romfs) {
    for (const Path name : KS_TRY(about(shaders, list_folder(shaders)))) {
        KS_TRY(put(romfs / "shaders" / name.stem().concat(".bin"),
                   KS_TRY(about(name, shader_file(shaders / name)))));
    }
    for (std::size_t index = 0; index < std::size(sound_names); ++index)
        KS_TRY(
            put(romfs / fmt::format("sounds/{}.pcm", sound_names[index]), synthesize_sound(index)));

    KS_TRY(put(romfs / "textures/sprites.tex", paint_sprites().compressed_texture()));
    KS_TRY(put(romfs / "textures/font.tex", paint_font().compressed_texture()));
    const Path backdrop = "textures/backdrop.tex";
    KS_TRY(put(romfs / backdrop, paint_backdrop(Sky::dusk).plain_texture()));
    return put(mod_romfs / backdrop, paint_backdrop(Sky::polar_night).plain_texture());
}

}  // namespace
}  // namespace afterglow

int main(int argc, char** argv) {
    const ks::Result<> done = argc == 4
                                  ? afterglow::make_assets(argv[1], argv[2], argv[3])
                                  : ks::fail("usage: sample-game-assets SHADERS ROMFS MOD_ROMFS");
    if (!done)
        fmt::print(stderr, "sample-game-assets: {}\n", done.error());
    return done ? 0 : 1;
}
