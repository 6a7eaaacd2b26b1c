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

// The same shape in the guest's own instructions, with the difference kept past the run where the
// caller sees it. With `both` both of its lanes reach the sum; without, only its first does, and a
// NaN in its second lane must be found in the difference itself.
template <bool both>
__attribute__((noinline)) float kept_difference(Point p, Point q, Point* difference) {
    Point d, s;
    if (both) {
        asm volatile(
            "fsub %[d].2s, %[p].2s, %[q].2s\n"
            "fmul %[s].2s, %[d].2s, %[d].2s\n"
            "mov %s[s], %[s].s[1]\n"
            "fmadd %s[s], %s[d], %s[d], %s[s]"
            : [d] "=&w"(d), [s] "=&w"(s)
            : [p] "w"(p), [q] "w"(q));
    } else {
        asm volatile(
            "fsub %[d].2s, %[p].2s, %[q].2s\n"
            "fmadd %s[s], %s[d], %s[d], %s[e]"
            : [d] "=&w"(d), [s] "=&w"(s)
            : [p] "w"(p), [q] "w"(q), [e] "w"(0.0001f));
    }
    *difference = d;
    return s.x;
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
    Point difference;
    const Point infinite_x = {inf, 1}, infinite_y = {1, inf};
    const float sum = kept_difference<true>(infinite_x, infinite_x, &difference);
    printf("%08x %08x %08x\n", bits_of(difference.x), bits_of(difference.y), bits_of(sum));
    const float first = kept_difference<false>(infinite_y, infinite_y, &difference);
    printf("%08x %08x %08x\n", bits_of(difference.x), bits_of(difference.y), bits_of(first));
    const float products[][2] = {{3, 0.5f}, {__builtin_inff(), 0}, {from_bits(0x7f812345), 1}};
    for (const auto& [a, b] : products) {
        const _Float16 half = half_product(a, b);
        uint16_t half_bits;
        memcpy(&half_bits, &half, sizeof half_bits);
        printf("%04x\n", half_bits);
    }
}
