// kestrel-game [main.elf] [time limit in seconds], or kestrel-game --prepare-shaders [folder]
#include <SDL3/SDL_init.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/env.h"
#include "base/process.h"
#include "boot/game_exports.h"
#include "boot/run_game.h"
#include "core/exit.h"
#include "gfx/vulkan/prepare/mode/prepare_shaders.h"
#include "platform/standard_streams.h"
#include "services/input/input.h"

namespace {

constexpr const char* usage =
    "kestrel-game: no main.elf given. Start the game with the launcher (kestrel-launcher, its Play "
    "button): it passes\n"
    "the path of targets/exefs/main.elf and the game's folders and settings. By hand, as the "
    "launcher does, from build/run:\n"
    "  KS_ROMFS=<Kestrel folder>/targets/romfs ../kestrel-game ../../targets/exefs/main.elf\n";

}  // namespace

extern "C" {

// Drivers of machines with two graphics processors look for these, and choose the faster one.
std::uint32_t NvOptimusEnablement = 1;
std::uint32_t AmdPowerXpressRequestHighPerformance = 1;

int host_main(int argc, char** argv) {
    using namespace ks;
    platform::write_standard_streams_as_bytes();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SDL_SetAppMetadata("Kestrel", nullptr, "kestrel");
    if (env::is_set("KS_PAD_SELFTEST"))
        return input::pad_selftest_main() != 0;
    if (const int code = input::pad_test_main({argv + 1, argv + argc}); code >= 0)
        return code;

    // In UTF-8: Windows hands `main` its words in a code page without room for most letters.
    const std::vector<std::string> words = program_arguments(argc, argv);
    if (!words.empty() && words[0] == "--prepare-shaders") {
        const std::optional<std::string> folder =
            words.size() > 1 ? std::optional(words[1]) : std::nullopt;
        return gfx::vk::prepare_shaders(gfx::vk::PrepareShadersSettings::from_environment(folder))
            .exit_code;
    }

    const Path main_elf = words.empty() ? Path("main.elf") : path_of(words[0]);
    if (words.empty() && !File::open(main_elf)) {
        std::fputs(usage, stderr);
        return core::exit_startup_failed;
    }
    core::bind_game_library(boot::bind_game_exports());

    boot::run_game(main_elf, words.size() > 1 ? std::atoi(words[1].c_str()) : 0);
}
}
