// Floating-point work of the shape that a compiler makes of a distance: a subtraction and a
// multiplication on two lanes, a move of the second lane down, a fused multiply-add and an
// addition; and a product made a half. NaNs made or passed on anywhere in them must come out with
// the guest's bits: positive default NaNs where the host's are negative, and a signalling NaN's
// payload quieted.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

using Point = float __attribute__((ext_vector_type(2)));

__attribute__((noinline)) float distance_squared(const Point& p, const Point& q) {
    const Point d = p - q, squares = d * d;
    return __builtin_fmaf(d.x, d.x, squares.y) + 0.0001f;
}

// A product made a half: the conversion must see the guest's NaN, not the host's.
__attribute__((noinline)) _Float16 half_product(float a, float b) { return (_Float16)(a * b); }

float from_bits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t bits_of(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

extern "C" void nnMain() {
    const float inf = __builtin_inff();
    const Point cases[][2] = {
        {{1, 2}, {1, 2}},
        {{inf, 1}, {inf, 1}},
        {{1, inf}, {1, inf}},
        {{from_bits(0x7f812345), 0}, {0, 0}},
        {{0, 3}, {0, from_bits(0xffc54321)}},
    };
    for (const auto& [p, q] : cases)
        printf("%08x\n", bits_of(distance_squared(p, q)));
    const float products[][2] = {{3, 0.5f}, {__builtin_inff(), 0}, {from_bits(0x7f812345), 1}};
    for (const auto& [a, b] : products) {
        const _Float16 half = half_product(a, b);
        uint16_t half_bits;
        memcpy(&half_bits, &half, sizeof half_bits);
        printf("%04x\n", half_bits);
    }
}
