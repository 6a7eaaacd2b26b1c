// Controllers and other input devices.
#pragma once

#include <stdint.h>

namespace nn::hid {

using NpadIdType = uint32_t;

// These are data of the SDK image, of which the host gives the program copies.
struct NpadId {
    static const NpadIdType No1, No2, No3, No4, No5, No6, No7, No8, Handheld;
};

}  // namespace nn::hid
