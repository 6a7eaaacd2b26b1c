// kestrel-launcher: with "--prepare" first, the build without a window; otherwise the launcher's
// window and its screens.
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/app.h"
#include "launcher/jobs/prepare.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (arguments.size() > 1 && arguments[1] == "--prepare")
        return ks::launcher::prepare_main(arguments);
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return ks::launcher::app::launcher_main(arguments, exe.empty() ? arguments[0] : exe);
}
