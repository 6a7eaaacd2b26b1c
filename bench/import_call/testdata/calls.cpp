// Times CALLS calls of the cheapest import that does anything.
#include <nn/os.h>

extern "C" {

bool nnResultIsSuccess(unsigned result);

// Nobody answers it, so the trace shows its argument.
void note_nanoseconds(long);

void nnMain() {
    const long start = nn::os::ConvertToTimeSpan(nn::os::GetSystemTick()).nanoseconds;
    for (unsigned i = 0; i < CALLS; ++i)
        nnResultIsSuccess(i);
    note_nanoseconds(nn::os::ConvertToTimeSpan(nn::os::GetSystemTick()).nanoseconds - start);
}
}
