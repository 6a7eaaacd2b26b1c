// write-manifest REPO CLANG FOLDER [SYSTEM]: describes the host that CMake has built in FOLDER for
// SYSTEM (this one when not given) as `ksbuild runtime` describes its own, which makes FOLDER a
// valid prebuilt folder.
#include "link/prebuilt.h"
#include "util/console.h"
#include "util/target.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        ks::util::die("usage: write-manifest REPO CLANG FOLDER [SYSTEM]");
    ks::compile::ClangTool tool{.clang = argv[2]};
    if (argc == 5) {
        const auto target = ks::util::parse_target({"--target", argv[4]});
        if (!target)
            ks::util::die(target.error());
        tool.target = *target;
    }
    if (const auto written = ks::link::write_manifest(argv[1], tool, argv[3]); !written)
        ks::util::die(written.error());
}
