// Prints each change of the first pad, and vibrates while A is held.
#include <nn/hid.h>
#include <nn/os.h>
#include <stdio.h>
#include <string.h>

using namespace nn::hid;

static void ask_the_other_devices() {
    KeyboardState keyboard;
    TouchScreenState<16> touch;
    NpadHandheldState handheld;
    SixAxisSensorState motion;
    // Filled with ones, so that a count of 0 can only come from the call.
    memset(&touch, 0xFF, sizeof touch);
    InitializeKeyboard();
    InitializeTouchScreen();
    GetKeyboardState(&keyboard);
    GetTouchScreenState(&touch);
    GetNpadState(&handheld, 0);
    StartSixAxisSensor({FullKeyDeviceType, 0, 0});
    GetSixAxisSensorState(&motion, {FullKeyDeviceType, 0, 0});
    printf("sample %d touches %d handheld %u gravity %d\n", int(handheld.samplingNumber), touch.count,
           handheld.attributes, int(motion.acceleration[2]));
}

extern "C" void nnMain() {
    const NpadIdType second = 1, both[] = {0, 1};
    InitializeNpad();
    SetNpadJoyHoldType(NpadJoyHoldType_Vertical);
    SetSupportedNpadStyleSet(NpadStyleFullKey);
    SetSupportedNpadIdType(&second, 1);
    // Pad 0 has no style while only the second pad is listed, and gets one when both are: "styles
    // 0 1".
    const unsigned unlisted = GetNpadStyleSet(0).storage[0];
    SetSupportedNpadIdType(both, 2);
    printf("styles %u %u\n", unlisted, GetNpadStyleSet(0).storage[0]);
    ask_the_other_devices();

    const VibrationDeviceHandle motor{FullKeyDeviceType, 0, 1};
    InitializeVibrationDevice(motor);
    uint64_t last = 0;
    // Twelve polls reach past the last change that the tests expect, at poll 10.
    for (int poll = 1; poll <= 12; ++poll) {
        nn::os::SleepThread(nn::TimeSpan::FromMilliSeconds(2));  // a pad is read once a millisecond
        NpadFullKeyState state;
        GetNpadState(&state, 0);
        // Only the buttons are compared; a stick that moves alone prints nothing.
        if (state.buttons != last)
            printf("%d: %x %d\n", poll, unsigned(state.buttons), state.analogStickL.x);
        last = state.buttons;
        // `last` is already this poll's state, so the motor starts in the poll that first shows A
        // and is sent 0 in the first one without it.
        SendVibrationValue(motor, {last & NpadButton::A ? 0.5f : 0, 160, 0, 320});
    }
}
