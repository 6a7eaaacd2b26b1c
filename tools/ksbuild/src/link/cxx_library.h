// The C++ library that the Windows host is compiled and linked against. The host needs std::thread
// and std::mutex, which a mingw-w64 C++ library has only when it was built for POSIX threads; a
// toolchain may carry that build beside one for the system's own threads, and clang takes either.
#pragma once

#include "link/clang_runs.h"

namespace ks::link {

struct CxxLibrary {
    Words every_source;  // C and C++ alike
    Words headers;       // for C++ sources, in place of clang's own
    Words link;          // after everything else on a link line
};

// The words for the threaded C++ library among clang's GCC installations: the one clang takes when
// it has threads, else one of the same version beside it that has them. Nothing when clang takes
// no GCC library (a toolchain with a C++ library of its own); an error when none has threads.
Result<CxxLibrary> windows_cxx_library(const ClangTool& tool);

}  // namespace ks::link
