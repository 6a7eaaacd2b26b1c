#include "words.h"

#include <algorithm>

#include "a64/instruction.h"
#include "tests/tools/ksbuild/lifter/library_code.h"

namespace ks::test {
namespace {

struct Region {
    a64::Pattern fixed;
    int draws;
};

constexpr Region regions[] = {
    {{0x00000000, 0x00000000}, 60000},   // anything
    {{0x8e000000, 0x0e000000}, 100000},  // vector and floating point
    {{0x8f2e0c00, 0x0e200800}, 20000},   // of two registers, and across lanes
    {{0x8fe08400, 0x0e000400}, 6000},    // copies
    {{0x8fe08400, 0x0e000000}, 2000},    // table lookups and EXT
    {{0x8ff00400, 0x0f000400}, 10000},   // immediates, and shifts of bytes
    {{0x8f870400, 0x0f000400}, 10000},   // shifts by multiples of 8
    {{0x7f000000, 0x1e000000}, 8000},    // scalar floating point
    {{0xff387c00, 0x1e204000}, 1000},    // of one source
    {{0xff3ffc07, 0x1e202000}, 100},     // compares
    {{0xff201fe0, 0x1e201000}, 200},     // immediates
    {{0x7f20fc00, 0x1e200000}, 3000},    // conversions
    {{0x1fe0c000, 0x1ac00000}, 2000},    // integer operations of two sources
    {{0x5ffec000, 0x5ac00000}, 1000},    // of one source
    {{0x1fe0f800, 0x1a000000}, 300},     // with carry
    {{0x1f007c00, 0x1b007c00}, 1000},    // multiplies without an addend
    {{0x3b200c00, 0x38200800}, 6000},    // loads and stores with an index
    {{0xbe000000, 0x0c000000}, 20000},   // of structures
    {{0xbe9f0000, 0x0c000000}, 8000},    // without write-back
    {{0xbe9f0000, 0x0c9f0000}, 8000},    // advancing by their size
    {{0x3f007c00, 0x08007c00}, 600},     // exclusive
    {{0x3f1f0000, 0x081f0000}, 600},     // exclusive pairs
    {{0x3f1f7c00, 0x081f7c00}, 600},     // ordered
    {{0xffffe01f, 0xd503201f}, 1000},    // hints and barriers
    {{0xffdf0b80, 0xd51b0000}, 3000},    // system registers
    {{0xff00001c, 0xd4000000}, 300},     // exceptions
    {{0xff1ff01e, 0xd61f0000}, 500},     // branches through a register
    {{0xffffffe0, 0xd53b4400}, 20},      // reads of FPCR
};

// Often makes the destination a source, or a register the zero register or stack pointer.
std::uint32_t with_telling_registers(std::uint32_t word, Random& random) {
    const a64::Instruction insn{word};
    const auto with_register = [&](unsigned low, unsigned reg) {
        return (word & ~(31U << low)) | reg << low;
    };
    switch (random() % 16) {
    case 0:
    case 1: return with_register(0, insn.rn());
    case 2:
    case 3: return with_register(0, insn.rm());
    case 4: return with_register(5, insn.rm());
    case 5: return with_register(0, a64::zero_register);
    case 6: return with_register(5, a64::zero_register);
    default: return word;
    }
}

}  // namespace

std::vector<std::uint32_t> random_words(Random& random) {
    std::vector<std::uint32_t> words;
    for (const auto& [fixed, draws] : regions) {
        for (int i = 0; i < draws; ++i) {
            const std::uint32_t free = with_telling_registers(random(), random);
            words.push_back((free & ~fixed.mask) | fixed.value);
        }
    }
    return words;
}

std::vector<std::uint32_t> library_words() {
    std::vector<std::uint32_t> words;
    for (const char* name : {"libc.so.6", "libm.so.6", "libstdc++.so.6"})
        std::ranges::copy(library_code(name), std::back_inserter(words));
    std::ranges::sort(words);
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

}  // namespace ks::test
