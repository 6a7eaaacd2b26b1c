// Sets of flags, formatted text and random identifiers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nn::util {

template <int N, class Tag>
struct BitFlagSet {
    uint32_t storage[(N + 31) / 32];
};

int SNPrintf(char* buffer, size_t size, const char* format, ...);

struct Uuid {
    uint8_t data[16];
};

Uuid GenerateUuid();

}  // namespace nn::util
