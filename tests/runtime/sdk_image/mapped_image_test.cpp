/*
 * Loads the small ELF image at whatever address the system gives and checks its relocation, its
 * symbol lookup and the refusal of damaged files. Each load gets its own mapping of exactly the
 * image's span, so damage in one case cannot reach the next.
 */
#include "sdk_image/mapped_image.h"

#include <gmock/gmock.h>

#include "tests/runtime/sdk_image/small_sdk.h"
#include "tests/support/support.h"

namespace ks::sdk_image {
namespace {

using test::must;
using test::SmallSdk;

Result<MappedImage> load_anywhere(const SmallSdk& file) {
    return MappedImage::load(record_bytes(file), must(platform::Mapping::allocate(SmallSdk::span)),
                             SmallSdk::span);
}

TEST(MappedImage, IsRelocatedAndKnowsItsOwnSymbols) {
    const MappedImage image = must(load_anywhere({}));
    const core::GuestAddress base = core::guest_address(image.bytes().data());
    // The second pointer is div at 0x1100 plus its addend 8. The third names an undefined symbol
    // and becomes 0, without its addend.
    EXPECT_THAT(must(image.bytes().read<SmallSdk>(0)).pointers,
                testing::ElementsAre(base + 0x44, base + 0x1108, 0));
    EXPECT_EQ(image.symbol("div"), base + 0x1100);
    EXPECT_EQ(image.symbol("nnOutside"), 0);
    // 0x10FC is still below div at 0x1100, so nnLifted at 0x1000 answers; no symbol starts at or
    // below 0xFFC.
    EXPECT_EQ(image.symbol_at_or_below(base + 0x10FC).name, "nnLifted");
    EXPECT_EQ(image.symbol_at_or_below(base + 0xFFC).name, "?");
}

TEST(MappedImage, RefusesMalformedFiles) {
    // The rows break rules near their edge: a relocation at span - 7 would write eight bytes and
    // end one past the image.
    const std::pair<void (*)(SmallSdk&), const char*> cases[] = {
        {[](SmallSdk& f) { ++f.segments[0].p_memsz; }, "segment 0 of sdk.elf does not fit"},
        {[](SmallSdk& f) { f.segments[0].p_offset = -8; }, "segment 0 of sdk.elf does not fit"},
        {[](SmallSdk& f) { f.segments[0].p_vaddr = f.span, f.segments[0].p_memsz = 0; },
         "segment 0 of sdk.elf does not fit"},
        {[](SmallSdk& f) { f.header.e_phnum = 1; }, "sdk.elf has no dynamic section"},
        {[](SmallSdk& f) { f.dynamic[0].d_tag = DT_FLAGS; }, "sdk.elf: no DT_HASH"},
        {[](SmallSdk& f) { f.relocations[1].r_offset = f.span - 7; },
         "relocation outside the image"},
        {[](SmallSdk& f) { f.relocations[1].r_info = 0x407; }, "unknown relocation type 407"},
    };
    for (const auto& [damage, error] : cases) {
        SmallSdk file;
        damage(file);
        EXPECT_EQ(test::error_of(load_anywhere(file)), error);
    }
}

TEST(MappedImage, StaysInsideItsMemoryWhicheverByteIsDamaged) {
    int refused = 0;
    for (std::size_t at = 0; at < sizeof(SmallSdk); ++at) {
        SmallSdk file;
        reinterpret_cast<std::uint8_t*>(&file)[at] = 0xFF;
        // A damaged byte need not lead to a refusal, so only a minimum number is asked for; a load
        // that succeeds must merely stay in bounds.
        refused += !load_anywhere(file);
    }
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace ks::sdk_image
