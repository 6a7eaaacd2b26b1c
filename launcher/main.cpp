// kestrel-launcher: with "--prepare" first, the build without a window; otherwise the launcher's
// screens.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "launcher/jobs/prepare.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--prepare")
        return ks::launcher::prepare_main(arguments);
    fmt::print(stderr,
               "launcher: the launcher's window is not built yet; "
               "run kestrel-launcher --prepare [setup options] to build the game\n");
    return 1;
}
