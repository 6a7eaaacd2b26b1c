// Loading and lifting a sound module that the input damages, and translating the input as words.
#include "lifter/lift.h"
#include "lifter/lift_words.h"
#include "test_module.h"
#include "tests/support/damage.h"

namespace ks {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Bytes sound = test::varied_module().file();
    static const TempFolder folder = TempFolder::create("lift_fuzz_").value();
    const ByteView input(data, size);

    for (std::size_t at = 0; const auto word = input.read<std::uint32_t>(at); at += 4)
        lifter::lift_words(*word, input.read<std::int64_t>(at).value_or(0), 0, 0x100);
    if (const auto image = lifter::load_image(test::damaged(sound, input)))
        std::ignore = lifter::eh::lift(*image, folder.path(), [](auto) {}, {.workers = 1});
    return 0;
}

}  // namespace ks
