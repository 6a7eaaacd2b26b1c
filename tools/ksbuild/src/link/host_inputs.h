// What the host is built from: its sources, found by the rule that CMake uses, their flags, and
// the libraries they call.
#pragma once

#include "link/clang_runs.h"

namespace ks::link {

// Every source in base/ and in the folders of runtime/, but for the shader compiler's and other
// systems' platform layers. The files of runtime/ itself belong to the program or the game library;
// on Windows the program's main is among the sources.
std::vector<SourceFile> host_sources(const Path& repo, util::Target target, const Path& objects);

// The shader compiler library's sources, with its own system's half.
std::vector<Path> shader_compiler_sources(const Path& repo, util::Target target);

// For every C++ source, and for linking them.
constexpr const char* cxx_standard = "-std=gnu++23";
constexpr const char* cxx_driver = "--driver-mode=g++";

// Where the host's quoted includes are looked for after the including file's own folder.
std::vector<Path> host_include_folders(const Path& repo);

Words host_flags(const Path& repo, util::Target target);

// The linker's words for the host's libraries, and for the shader compiler's.
Words host_libraries(const Path& repo, util::Target target);
Words shader_compiler_libraries(const Path& repo, util::Target target);

// Where Homebrew keeps headers and libraries; nothing unless the target is macos and it has them.
Words homebrew_flags(util::Target target);

}  // namespace ks::link
