// Waits for a key of player 2, then follows player 1's pad while it starts and stops the rumble.
#include <nn/hid.h>
#include <nn/os.h>
#include <stdio.h>

using namespace nn::hid;

// Prints the first state whose buttons are not `old`, and returns those.
static uint64_t wait_for_change(NpadIdType id, uint64_t old) {
    NpadFullKeyState state;
    do {
        nn::os::SleepThread(nn::TimeSpan::FromMilliSeconds(5));
        GetNpadState(&state, id);
    } while (state.buttons == old);
    printf("player %u: buttons %x left %d %d right %d %d attributes %u\n", id + 1,
           unsigned(state.buttons), state.analogStickL.x, state.analogStickL.y,
           state.analogStickR.x, state.analogStickR.y, state.attributes);
    return state.buttons;
}

static void print_motion() {
    SixAxisSensorState motion;
    StartSixAxisSensor({FullKeyDeviceType, 0, 0});
    GetSixAxisSensorState(&motion, {FullKeyDeviceType, 0, 0});
    // Adding 0 prints a negative zero as 0.
    printf("gravity %g %g %g turn %g\n", motion.acceleration[0] + 0.0f,
           motion.acceleration[1] + 0.0f, motion.acceleration[2] + 0.0f,
           motion.angularVelocity[0] + 0.0f);
}

extern "C" void nnMain() {
    const VibrationDeviceHandle motor{FullKeyDeviceType, 0, 0};
    InitializeNpad();
    InitializeVibrationDevice(motor);
    wait_for_change(1, 0);
    uint64_t buttons = wait_for_change(0, 0);

    SendVibrationValue(motor, {0.5f, 160, 0.25f, 320});
    buttons = wait_for_change(0, buttons);
    print_motion();

    SendVibrationValue(motor, {0, 160, 0, 320});
    wait_for_change(0, buttons);
    printf("styles %u\n", GetNpadStyleSet(0).storage[0]);
}
