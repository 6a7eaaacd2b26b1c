#include "util/target.h"

#include "base/process.h"

namespace ks::util {

std::string_view target_name(Target target) {
    constexpr std::string_view names[] = {"linux", "windows", "macos"};
    return names[std::to_underlying(target)];
}

Target own_target() {
    return system_name == target_name(Target::windows) ? Target::windows : Target::linux;
}

Result<Target> parse_target(const Arguments& arguments) {
    if (!has_flag(arguments, "--target"))
        return Target::linux;
    const std::string name = option_value(arguments, "--target").value_or("");
    for (const Target target : {Target::linux, Target::windows, Target::macos}) {
        if (name == target_name(target))
            return target;
    }
    return fail("--target {}: linux, windows or macos", name);
}

}  // namespace ks::util
