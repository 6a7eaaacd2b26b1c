// The kernels built three ways from the same sources, all with clang -O2.
#pragma once

#include <string>

#include "tests/support/support.h"

namespace ks::bench {

class Builds {
public:
    Builds();

    // Each runs every kernel and answers the program's output.
    std::string run_native() const;
    std::string run_lifted() const;
    std::string run_lifted_in_context() const;  // built with --registers-in-context
    std::string run_under_qemu() const;

    // The seconds that the compile step takes over the lifted C, with its own rules and the real
    // flags, and `extra_flags`.
    double compile_seconds(const std::vector<std::string>& extra_flags) const;

private:
    test::Scratch folder_;
};

}  // namespace ks::bench
