// write-game-def FILE: writes the export list of the game library as a module definition, from
// which the Windows build makes the import library that the host links against.
#include "base/files.h"
#include "link/exports.h"
#include "util/console.h"

int main(int argc, char** argv) {
    if (argc != 2)
        ks::util::die("usage: write-game-def FILE");
    if (const auto written = ks::write_text(argv[1], ks::link::game_def()); !written)
        ks::util::die(written.error());
}
