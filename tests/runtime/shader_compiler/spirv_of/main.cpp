// spirv-of FOLDER STAGE:FILE...: compiles each GLSL file for its stage number and writes the words
// to FOLDER/<file name>.spv in the byte order of this machine. Ends with 1 at the first failure.
#include <cstdio>
#include <string>

#include "base/files.h"
#include "shader_compiler/ks_glslang.h"

namespace {

ks::Result<> write_words(const ks::Path& folder, std::string_view job) {
    const std::size_t colon = job.find(':');
    if (colon == std::string_view::npos)
        return ks::fail("{}: not STAGE:FILE", job);
    const unsigned stage = std::stoul(std::string(job.substr(0, colon)));
    const ks::Path file(job.substr(colon + 1));
    const std::string text = KS_TRY(ks::about(file, ks::read_text(file)));
    std::uint32_t* words = nullptr;
    std::size_t count = 0;
    char messages[4096] = "";
    if (!ks_glsl_to_spirv(stage, text.c_str(), &words, &count, messages, sizeof messages))
        return ks::fail("{}: {}", file, messages);
    const ks::ByteView bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(words), count * sizeof *words));
    ks::Result<> written = ks::write_file(folder / (file.filename().string() + ".spv"), bytes);
    ks_spirv_free(words);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: spirv-of FOLDER STAGE:FILE...\n", stderr);
        return 2;
    }
    for (int job = 2; job < argc; ++job) {
        if (const ks::Result<> written = write_words(argv[1], argv[job]); !written) {
            std::fprintf(stderr, "spirv-of: %s\n", written.error().c_str());
            return 1;
        }
    }
    return 0;
}
