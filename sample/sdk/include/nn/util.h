// Formatted text and random identifiers.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nn::util {

int SNPrintf(char* buffer, size_t size, const char* format, ...);

struct Uuid {
    uint8_t data[16];
};

Uuid GenerateUuid();

}  // namespace nn::util
