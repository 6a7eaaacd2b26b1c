/*
 * Defines the controller ids: No1 to No8 count from zero, and Handheld stands apart at 0x20.
 */
#include <nn/hid.h>

namespace nn::hid {

const NpadIdType NpadId::No1 = 0;
const NpadIdType NpadId::No2 = 1;
const NpadIdType NpadId::No3 = 2;
const NpadIdType NpadId::No4 = 3;
const NpadIdType NpadId::No5 = 4;
const NpadIdType NpadId::No6 = 5;
const NpadIdType NpadId::No7 = 6;
const NpadIdType NpadId::No8 = 7;
const NpadIdType NpadId::Handheld = 0x20;

}  // namespace nn::hid
