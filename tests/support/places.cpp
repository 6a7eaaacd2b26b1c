/*
 * Builds the paths from folders fixed when the tests are compiled, so tests must be built again
 * after either folder moves.
 */
#include "tests/support/places.h"

#include <cstdlib>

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

bool registers_in_context() {
    // Only the exact text "1" turns it on; an unset variable or "true" leaves it off.
    const char* const value = std::getenv("KESTREL_REGISTERS_IN_CONTEXT");
    return value && std::string_view(value) == "1";
}

}  // namespace ks::test
