#include "tests/support/places.h"

#include "base/process.h"

namespace ks::test {

Path repository() { return KS_SOURCE_DIR; }
Path build_folder() { return KS_BINARY_DIR; }
std::string program(std::string_view name) {
    return (build_folder() / "bin" / fmt::format("{}{}", name, program_suffix)).string();
}
std::string llvm_tool(std::string_view name) {
    return (repository() / "deps/llvm/bin" / name).string();
}

}  // namespace ks::test
