// The names of what the native build makes, for each target.
#pragma once

#include <string>
#include <vector>

#include "util/target.h"

namespace ks::link {

// Built with the host, but linked into the game library.
constexpr const char* shim_object = "game_shim_eh.o";
constexpr const char* windows_c_runtime = "libucrtbase.a";
// The Opus library that the Windows host loads by name, from the folder of its program.
constexpr const char* windows_opus_library = "libopus-0.dll";

struct Products {
    std::string game_library;
    std::string host;  // the file that holds the host's code: a library, on Windows the program
    std::string program;
    std::string shader_compiler;
};

Products products_of(util::Target target);

// What a built runtime consists of.
std::vector<std::string> runtime_files(util::Target target);

}  // namespace ks::link
