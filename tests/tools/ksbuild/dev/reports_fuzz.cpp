// Whatever a sample file, a mapped library or a census log holds, the reports do not crash.
#include "dev/fps_census.h"
#include "dev/lprof.h"
#include "tests/support/damage.h"

namespace ks {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small enough for a few damaged bytes to hit its tables, and it has versioned symbols.
    static const Bytes library = read_file("/usr/lib/x86_64-linux-gnu/libdl.so.2").value();
    constexpr std::string_view samples =
        "S 1 a b 1000 2120 @1\nM 1000-3000 r-xp 0 0:0 0 /libc.so\n";
    constexpr std::string_view log = "updates 9\na 90 1 80 5 5 0 9 0.5 -1 1e3\n";
    const ByteView input(data, size);
    const auto damaged = [&](std::string_view text) {
        return std::string(ByteView(test::damaged(bytes_of(text), input)).text());
    };

    const auto symbols = [&](const Path&) {
        return lprof::elf_syms(test::damaged(library, input));
    };
    for (const std::string& text : {std::string(samples), damaged(samples)})
        lprof::run(text, 6, 25, symbols);
    std::ignore = fps_census::run(log, damaged(log), input.text(), true);
    return 0;
}

}  // namespace ks
