// Where tests and benchmarks find the repository, the built programs and the toolchain.
#pragma once

#include <string>

#include "base/files.h"

namespace ks::test {

Path repository();

// The CMake build folder, such as out/release.
Path build_folder();

// One of our programs, such as "ksbuild". The sanitizer builds do not make them.
std::string program(std::string_view name);

// A program of the toolchain, such as "clang" or "llvm-mc".
std::string llvm_tool(std::string_view name);

}  // namespace ks::test
