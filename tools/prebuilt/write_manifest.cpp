// write-manifest REPO CLANG FOLDER: describes the host that CMake has built in FOLDER as
// `ksbuild runtime` describes its own, which makes FOLDER a valid prebuilt folder.
#include "link/prebuilt.h"
#include "util/console.h"

int main(int argc, char** argv) {
    if (argc != 4)
        ks::util::die("usage: write-manifest REPO CLANG FOLDER");
    if (const auto written = ks::link::write_manifest(argv[1], {.clang = argv[2]}, argv[3]);
        !written)
        ks::util::die(written.error());
}
