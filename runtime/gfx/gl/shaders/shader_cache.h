// All that turns the game's stages into program objects and remembers them between runs, started
// in its order.
#pragma once

#include "gfx/gl/shaders/hand_over.h"
#include "gfx/gl/shaders/pair_programs.h"

namespace ks::gfx::gl {

struct ShaderCache {
    // `context` is the render thread's, and is current.
    ShaderCache(display::Window& window, const Context& context, const ShaderSettings& given);

    const ShaderSettings settings;  // without a folder if the driver has no binaries
    BinaryStore store{settings.cache_folder};
    CacheLists lists{settings};
    StageCache stages{settings, store, lists};
    PairPrograms pairs{settings, store};
    ShaderWorkers workers;
    HandOver hand_over{settings, lists, workers};

private:
    void prepare_earlier_pairs(std::span<const ListedPair> earlier);
};

}  // namespace ks::gfx::gl
