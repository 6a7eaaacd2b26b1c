// sample-game-assets SHADERS ROMFS MOD_ROMFS: makes the sample game's data files, and the texture
// that its polar-night mod replaces.
#include <cstring>

#include "base/files.h"
#include "sample/game/assets/assets.h"
#include "sample/game/romfs.h"
#include "sample/shader_asm/assembler.h"
#include "sample/shader_container/container_writer.h"

namespace afterglow {
namespace {

using namespace ks;

// The folders come first, so a path like sounds/x.pcm can be written into an output folder that is
// still empty. Both steps hand their result to about along with the path.
Result<> put(const Path& path, const Bytes& contents) {
    KS_TRY(about(path, make_folders(path.parent_path())));
    return about(path, write_file(path, contents));
}

// Reading and assembling both name the .shader file as their subject. A failed read returns early
// through KS_TRY, before the assembler runs.
Result<shader_asm::Sections> assemble(const Path& shaders, std::string_view name) {
    const Path source = shaders / fmt::format("{}.shader", name);
    return about(source, shader_asm::assemble_sections(KS_TRY(about(source, read_text(source)))));
}

Result<Bytes> shader_container(const Path& shaders) {
    std::vector<shader_container::Variation> variations;
    // Each entry of programs becomes one variation, so the variations keep the order of that
    // table.
    for (const ProgramStages& program : programs)
        variations.push_back({{{{KS_TRY(assemble(shaders, program.vertex)),
                                 KS_TRY(assemble(shaders, program.fragment))},
                                {},
                                {}}}});
    return shader_container::write_bnsh("afterglow", variations,
                                        shader_container::CodeLayout::code_block);
}

Result<> make_assets(const Path& shaders, const Path& romfs, const Path& mod_romfs) {
    // The container's path is written as the game opens it, with the mount name in front. Dropping
    // those five characters turns "rom:/a/b" into "a/b", which goes below the output folder.
    KS_TRY(put(romfs / std::string_view(shader_container_path).substr(std::strlen("rom:/")),
               KS_TRY(shader_container(shaders))));
    // The index picks the name here and the tune in synthesize_sound, so both tables must keep the
    // same order.
    for (std::size_t index = 0; index < std::size(sound_names); ++index)
        KS_TRY(
            put(romfs / fmt::format("sounds/{}.pcm", sound_names[index]), synthesize_sound(index)));

    KS_TRY(put(romfs / "textures/sprites.tex", paint_sprites().compressed_texture()));
    KS_TRY(put(romfs / "textures/font.tex", paint_font().compressed_texture()));
    const Path backdrop = "textures/backdrop.tex";
    KS_TRY(put(romfs / backdrop, paint_backdrop(Sky::dusk).plain_texture()));
    // The mod's picture has the same relative path as the game's, which is how it takes its place.
    return put(mod_romfs / backdrop, paint_backdrop(Sky::polar_night).plain_texture());
}

}  // namespace
}  // namespace afterglow

int main(int argc, char** argv) {
    // The program's own name counts as an argument, so three folders make four.
    const ks::Result<> done = argc == 4
                                  ? afterglow::make_assets(argv[1], argv[2], argv[3])
                                  : ks::fail("usage: sample-game-assets SHADERS ROMFS MOD_ROMFS");
    if (!done)
        fmt::print(stderr, "sample-game-assets: {}\n", done.error());
    return done ? 0 : 1;
}
