// One digest over the inputs that all lifted files share: the compiler, its flags and the headers.
// funcs.h is left out, since it changes with every lift; Stamps follows its prototypes instead.
#pragma once

#include <string>
#include <vector>

#include "compile/settings.h"

namespace ks::compile {

constexpr const char* prototypes_header = "funcs.h";

struct Configuration {
    std::string digest;                // 64 hexadecimal digits
    std::vector<std::string> headers;  // those that the files include, in byte order
};

Result<Configuration> config_digest(const CompileSettings& settings,
                                    const std::vector<std::string>& c_files);

}  // namespace ks::compile
