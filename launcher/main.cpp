// kestrel-launcher: with "--prepare" first, the build without a window; otherwise the launcher's
// window and its screens.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/process.h"
#include "launcher/app/app.h"
#include "launcher/jobs/paths.h"
#include "launcher/jobs/prepare.h"

int main(int argc, char** argv) {
    const std::string exe = ks::launcher::utf8_path(ks::own_program_path());
    // The program first, then its words in UTF-8 whatever the system's code page.
    std::vector<std::string> arguments{exe.empty() && argc > 0 ? argv[0] : exe};
    std::ranges::move(ks::program_arguments(argc, argv), std::back_inserter(arguments));
    if (arguments.size() > 1 && arguments[1] == "--prepare")
        return ks::launcher::prepare_main(arguments);
    return ks::launcher::app::launcher_main(arguments, arguments[0]);
}
