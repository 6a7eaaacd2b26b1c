/*
 * Turns the C files of a lift into a shared library and runs functions out of it.
 * build_game_library gathers the chunks into one source and has clang compile them with the shim;
 * GameLibrary then loads a copy of the result, and both `call` and `tick` look up their function
 * by name and pass it a context or a frame count. Failures to load or to find a symbol are thrown.
 */
#include "game_library.h"

#include <dlfcn.h>

#include <algorithm>

namespace ks::test {

Path build_game_library(const Path& lift_folder) {
    std::string includes;
    for (const std::string& name : must(list_folder(lift_folder))) {
        if (name.starts_with("c_"))
            includes += fmt::format("#include \"{}\"\n", name);
    }
    const Path source = lift_folder / "all_chunks.c", library = lift_folder / "game.so";
    must(write_text(source, includes));
    // Behind the lift's declarations, so that a hook whose type differs does not compile.
    const Path shim = lift_folder / "declared_shim.c";
    must(write_text(shim,
                    fmt::format("#include \"runtime.h\"\n#include \"funcs.h\"\n#include \"{}\"\n",
                                (repository() / "games/orrin/runtime/game_shim_eh.c").string())));
    // Without -ffp-contract=off clang could fuse a multiply and an add, which rounds once instead
    // of twice and changes results. --no-undefined makes a missing hook fail at the link, not in
    // the middle of a test.
    output_of(Command{llvm_tool("clang")}.add(
        "-shared", "-fPIC", "-mcx16", "-ffp-contract=off", "-fuse-ld=lld", "-Wl,--no-undefined",
        "-I", repository() / "runtime", shim, lift_folder / "table.c", lift_folder / "imports.c",
        source, "-lm", "-o", library));
    return library;
}

Machine::Machine() {
    // The registers hold the address of this very object's memory, so a copied Machine would still
    // write into the first one.
    std::ranges::fill(context.x, reinterpret_cast<std::uintptr_t>(memory.data()));
}

GameLibrary::GameLibrary(const Path& library) : handle_(nullptr, dlclose) {
    // dlopen gives back the library that is already loaded when it meets the same file again, with
    // its variables as they are. A copy in this object's own folder is a different file and starts
    // afresh.
    const Path copy = scratch_ / "game.so";
    must(copy_file_over(library, copy));
    // handle_ is declared after scratch_ and so is destroyed first: the library is closed before
    // its folder is removed.
    handle_.reset(dlopen(copy.c_str(), RTLD_NOW));
    if (!handle_)
        throw std::runtime_error(dlerror());
}

void GameLibrary::call(std::uint64_t function, Machine& machine) const {
    // Lifted functions are named by their address in lower-case hex, such as f_7100000100.
    reinterpret_cast<void (*)(Ctx*)>(symbol(fmt::format("f_{:x}", function)))(&machine.context);
}

void GameLibrary::tick(float frames) const {
    reinterpret_cast<void (*)(Ctx*, float)>(symbol("vantors_uncap_tick"))(nullptr, frames);
}

void* GameLibrary::symbol(const std::string& name) const {
    void* address = dlsym(handle_.get(), name.c_str());
    if (!address)
        throw std::runtime_error("the library has no " + name);
    return address;
}

}  // namespace ks::test
