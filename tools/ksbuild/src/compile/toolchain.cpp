#include "compile/toolchain.h"

#include "base/env.h"
#include "base/process.h"

namespace ks::compile {

std::string find_clang(const Path& repo) {
    for (const Path& root : {repo / "deps/llvm", path_of(env::text("LLVM_ROOT").value_or(""))}) {
        std::error_code ignored;
        const Path clang = root / fmt::format("bin/clang{}", program_suffix);
        if (!root.empty() && std::filesystem::exists(clang, ignored))
            return text_of(std::filesystem::absolute(clang, ignored));
    }
    return find_in_path("clang").value_or("clang");
}

std::string_view tail_chars(std::string_view text, std::size_t count) {
    std::size_t start = text.size();
    while (start > 0 && count > 0) {
        const bool continues_a_character = (text[--start] & 0xC0) == 0x80;
        count -= !continues_a_character;
    }
    return text.substr(start);
}

}  // namespace ks::compile
