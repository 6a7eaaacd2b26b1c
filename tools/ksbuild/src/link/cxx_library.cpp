#include "link/cxx_library.h"

#include <algorithm>

#include "base/text.h"

namespace ks::link {
namespace {

// A GCC installation is a folder <triple>/<version>, and its C++ library's configuration header
// says whether it was built with threads.
constexpr std::string_view threads_defined = "#define _GLIBCXX_HAS_GTHREADS 1";

bool has_threads(const Path& installation) {
    const Path configuration =
        installation / "include/c++" / installation.parent_path().filename() / "bits/c++config.h";
    const Result<std::string> text = read_text(configuration);
    return text && text->contains(threads_defined);
}

// "12-posix" and "12-win32" are two builds of version 12.
std::string_view version_of(std::string_view build) { return build.substr(0, build.find('-')); }

std::optional<Path> threaded_installation(const Path& chosen) {
    if (has_threads(chosen))
        return chosen;
    const std::string version(version_of(generic_text_of(chosen.filename())));
    const Result<std::vector<std::string>> builds = list_folder(chosen.parent_path());
    if (!builds)
        return std::nullopt;
    for (const std::string& build : *builds) {
        const Path other = chosen.parent_path() / path_of(build);
        if (version_of(build) == version && has_threads(other))
            return other;
    }
    return std::nullopt;
}

}  // namespace

Result<CxxLibrary> windows_cxx_library(const ClangTool& tool) {
    const std::optional<std::string> archive = ask_for_file(tool, {"-print-file-name=libstdc++.a"});
    if (!archive)
        return CxxLibrary{};
    const Path chosen = path_of(*archive).parent_path();
    const std::optional<Path> found = threaded_installation(chosen);
    if (!found) {
        return fail(
            "{} has no std::thread, nor has a build of its version beside it (a mingw-w64 "
            "toolchain with POSIX threads builds the runtime)",
            text_of(chosen));
    }
    const Path headers = *found / "include/c++";
    return CxxLibrary{
        // The library keeps its thread-local variables as GCC does, which clang matches on request.
        .every_source = {"-femulated-tls"},
        .headers = {"-nostdinc++", "-isystem", text_of(headers), "-isystem",
                    text_of(headers / found->parent_path().filename()), "-isystem",
                    text_of(headers / "backward")},
        // Statically, so that the program needs no library of the toolchain beside it. The C++
        // library defines type_info's equality out of line as well as inline, so code that does
        // not inline it meets it twice. The C run time comes before the C++ library, so that its
        // __cxa_thread_atexit runs thread-local destructors before winpthreads frees their
        // storage; the C++ library's threads and static guards call winpthreads.
        .link = {"-static", "-L", text_of(*found), "-Wl,--allow-multiple-definition", "-lmingw32",
                 "-lpthread"},
    };
}

}  // namespace ks::link
