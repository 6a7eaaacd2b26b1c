// Prints the nanoseconds that the throws take, without and with cleanups.
#include "throws.h"

#include <nn/os.h>
#include <stdio.h>

extern "C" void nnMain() {
    const auto now = [] { return nn::os::ConvertToTimeSpan(nn::os::GetSystemTick()).nanoseconds; };
    const long start = now();
    throw_five_frames_up<false>();
    const long middle = now();
    throw_five_frames_up<true>();
    printf("%ld %ld\n", middle - start, now() - middle);
}
