// Stands in for the C library's <math.h> on a PC that has no development headers: the functions
// that lifted code and the game library call.
#pragma once

#define KS_DECLARE_UNARY(name) \
    double name(double);       \
    float name##f(float);
KS_DECLARE_UNARY(ceil)
KS_DECLARE_UNARY(fabs)
KS_DECLARE_UNARY(floor)
KS_DECLARE_UNARY(rint)
KS_DECLARE_UNARY(round)
KS_DECLARE_UNARY(sqrt)
KS_DECLARE_UNARY(trunc)
#undef KS_DECLARE_UNARY

double fma(double, double, double);
float fmaf(float, float, float);
