// Hands random bytes to program 1, which hands them on to program 2.
#include <nn/init.h>
#include <nn/oe.h>
#include <nn/os.h>

void nnMain() {
    char parameter[16];
    size_t size = 0;
    if (nn::oe::TryPopLaunchParameter(&size, parameter, sizeof parameter))
        nn::oe::ExecuteProgram(2, parameter, size);
    nn::os::GenerateRandomBytes(parameter, 12);
    nn::oe::ExecuteProgram(1, parameter, 12);
}
