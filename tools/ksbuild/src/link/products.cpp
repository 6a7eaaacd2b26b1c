/*
 * Maps a target to the file names of its build products, and derives from them the files that make
 * up a runtime.
 */
#include "link/products.h"

namespace ks::link {

using util::Target;

Products products_of(Target target) {
    switch (target) {
    case Target::linux: return {"game.so", "libkestrel.so", "kestrel-game", "libks_glslang.so"};
    case Target::windows:
        return {"game.dll", "kestrel-game.exe", "kestrel-game.exe", "ks_glslang.dll"};
    case Target::macos:
        return {"game.dylib", "libkestrel.dylib", "kestrel-game", "libks_glslang.dylib"};
    }
    // Reaching this is undefined behaviour, so a new target needs its own case above.
    std::unreachable();
}

std::vector<std::string> runtime_files(Target target) {
    const Products products = products_of(target);
    // Here the host and the program are one file, which is therefore listed once.
    if (target == Target::windows)
        return {products.program, products.shader_compiler, shim_object, windows_c_runtime,
                windows_opus_library};
    return {products.host, products.program, products.shader_compiler, shim_object};
}

}  // namespace ks::link
