// kestrel-launcher: with "--prepare" first, the build without a window; otherwise the launcher's
// window and its screens.
#include <string>
#include <vector>

#include "base/process.h"
#include "launcher/app/app.h"
#include "launcher/jobs/paths.h"
#include "launcher/jobs/prepare.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--prepare")
        return ks::launcher::prepare_main(arguments);
    const std::string exe = ks::launcher::utf8_path(ks::own_program_path());
    return ks::launcher::app::launcher_main(arguments, exe.empty() ? arguments[0] : exe);
}
