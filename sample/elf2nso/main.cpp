// sample-elf2nso ELF NSO: the last step of make-dump.
#include "base/files.h"
#include "image/nso_writer.h"

namespace ks {
namespace {

// Converts wholly in memory between one read and one write, so a failed read or conversion returns
// before the NSO path is written, and main turns a failure into a line on stderr and exit status
// 1.
Result<> convert(const Path& elf_path, const Path& nso_path) {
    const Bytes elf = KS_TRY(about(elf_path, read_file(elf_path)));
    const Bytes nso = KS_TRY(about(elf_path, fake::elf_to_nso(elf)));
    return about(nso_path, write_file(nso_path, nso));
}

}  // namespace
}  // namespace ks

int main(int argc, char** argv) {
    const ks::Result<> done =
        argc == 3 ? ks::convert(argv[1], argv[2]) : ks::fail("usage: sample-elf2nso ELF NSO");
    if (!done)
        fmt::print(stderr, "sample-elf2nso: {}\n", done.error());
    return done ? 0 : 1;
}
