// The translator's text over millions of words.
#include <gtest/gtest.h>

#include <fstream>

#include "base/hash.h"
#include "base/text.h"
#include "dev/random_words.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/golden/golden.h"

namespace ks::lifter {
namespace {

// Register 31 reads as zero and discards writes as a data operand, but as the base address it is
// the stack pointer, so the tests expect c->x[31] there.
constexpr unsigned register_count = 32, zero_register = 31;

// Returns an AssertionResult so that a failure among millions of words shows the word and its full
// text.
testing::AssertionResult text_holds(std::uint32_t word, const std::string& piece) {
    const std::string text = lift_words(word, 0x7101000000, 0x7100000000, 0x7102000000).text;
    if (text.contains(piece))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << fmt::format("{:08x}: {} lacks {}", word, text, piece);
}

// For register 31 the value must still be evaluated, as it may contain the store itself; only the
// result is dropped.
std::string assignment(unsigned reg, std::string_view type, std::string_view value) {
    return reg == zero_register ? fmt::format("(void)({});", value)
                                : fmt::format("c->x[{}] = ({})({});", reg, type, value);
}

// A 32-bit pair is stored as one 64-bit value with the first register in the low half. For
// registers 1 and 31 that is (uint32_t)c->x[1] below and 0U above.
std::string pair_store(bool wide, unsigned base, unsigned first, unsigned second) {
    const auto value = [&](unsigned reg) -> std::string {
        if (reg == zero_register)
            return wide ? "0ULL" : "0U";
        return fmt::format("{}c->x[{}]", wide ? "" : "(uint32_t)", reg);
    };
    if (wide)
        return fmt::format("stx128(c, c->x[{}], {}, {})", base, value(first), value(second));
    return fmt::format(
        "stx64(c, c->x[{}], (uint64_t)(uint32_t){} | ((uint64_t)(uint32_t){} << 32))", base,
        value(first), value(second));
}

TEST(LiftWords, ExclusivePairsOfAllRegisters) {
    constexpr std::uint32_t ldaxp = 0x887F8000, stlxp = 0x88208000;
    for (const bool wide : {false, true}) {
        for (unsigned n = 0; n < register_count * register_count * register_count; ++n) {
            // `n` has the three registers at their places in the instruction, bits 0, 5 and 10, so
            // it can be ORed in unchanged; `wide` is bit 30. n = 0x0441 means rt 1, rn 2 and rt2
            // 1.
            const unsigned rt = bits(n, 0, 5), rn = bits(n, 5, 5), rt2 = bits(n, 10, 5);
            const std::uint32_t operands = wide << 30 | n;
            for (const std::string& piece :
                 {assignment(rt, "uint64_t", wide ? "t1" : "(uint32_t)t"),
                  assignment(rt2, "uint64_t", wide ? "t2" : "t >> 32"),
                  fmt::format("uint64_t a = c->x[{}];", rn)})
                ASSERT_TRUE(text_holds(ldaxp | operands, piece));

            // The store's text does not depend on rs, the status register in bits 16 to 20, so one
            // string serves all 32.
            const std::string store = pair_store(wide, rn, rt, rt2);
            for (unsigned rs = 0; rs < register_count; ++rs)
                ASSERT_TRUE(
                    text_holds(stlxp | operands | rs << 16, assignment(rs, "uint32_t", store)));
        }
    }
}

// Gives `sink` each word with the line that `ksbuild lift-words` would answer.
void lift_random_words(const auto& sink) {
    const WordMix mix = {.vector = 35,
                         .load_store = 20,
                         .register_arithmetic = 10,
                         .to_start = {0, 4, 0x40, 0x1000},
                         .to_end = {4, 8, 0x100, 0x10000}};
    // The fixed seed makes a second call produce the same words, which keep_input_and_output
    // relies on.
    SplitMix64 random(1);
    for (int i = 0; i < 4'000'000; ++i) {
        const PlacedWord placed = draw_word(random, mix);
        const LiftedWord lifted = placed.lift();
        sink(placed, (lifted.needs_dispatch ? "BR " : "") + lifted.text + '\n');
    }
}

// So that an older build can be given the same input, and the outputs compared.
std::string keep_input_and_output() {
    const Path folder = test::must(TempFolder::create("ksbuild-lift_words-")).keep();
    std::ofstream input(folder / "words.in"), output(folder / "words.txt");
    lift_random_words([&](const PlacedWord& placed, const std::string& line) {
        input << fmt::format("{:x} {:x} {:x} {:x}\n", placed.word, placed.address, placed.start,
                             placed.end);
        output << line;
    });
    // Flushing here completes both files before their paths are reported, and shows a failed
    // write.
    EXPECT_TRUE(input.flush() && output.flush());
    return fmt::format("lift-words input {0}/words.in, output {0}/words.txt", folder);
}

TEST(LiftWords, TheTextOfRandomWordsIsUnchanged) {
    Hasher hasher;
    lift_random_words(
        [&](const PlacedWord&, const std::string& line) { hasher.update(bytes_of(line)); });
    const std::string digest = hex(test::must(hasher.finish())) + '\n';
    // The right side of << runs only on a mismatch, so the second pass over four million words and
    // its files cost nothing when the digest matches.
    EXPECT_TRUE(golden::accepts("lift_words.sha256", digest)) << keep_input_and_output();
    golden::check("lift_words.sha256", digest);
}

}  // namespace
}  // namespace ks::lifter
