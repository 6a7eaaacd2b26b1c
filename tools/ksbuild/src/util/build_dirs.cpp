#include "util/build_dirs.h"

namespace ks::util {

BuildDirs::BuildDirs(const Path& repo, std::uint32_t program)
    : targets(repo / "targets"), build(repo / "build"), gen(repo / "runtime/gen") {
    if (program == 0)
        return;
    const std::string folder = fmt::format("program{}", program);
    targets /= folder;
    build /= folder;
    gen = build / "gen";
}

}  // namespace ks::util
