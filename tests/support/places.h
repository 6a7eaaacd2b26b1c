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

// Whether lifted code is compiled as the lifter wrote it, with the guest's registers in the
// context throughout: KESTREL_REGISTERS_IN_CONTEXT=1 asks for it, so that the tests of lifted code
// can run both ways.
bool registers_in_context();

}  // namespace ks::test
