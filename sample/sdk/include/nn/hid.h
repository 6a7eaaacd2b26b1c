// Controllers and other input devices.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <nn/util.h>

namespace nn::hid {

using NpadIdType = uint32_t;

// These are data of the SDK image, of which the host gives the program copies.
struct NpadId {
    // Their values are known only at run time, so they cannot serve as case labels or array sizes.
    static const NpadIdType No1, No2, No3, No4, No5, No6, No7, No8, Handheld;
};

// Never defined here; it only makes this flag set a type of its own, which cannot be mixed up with
// other sets of 32 flags.
struct NpadStyleTag;
using NpadStyleSet = util::BitFlagSet<32, NpadStyleTag>;
constexpr NpadStyleSet NpadStyleFullKey{1};

enum NpadJoyHoldType { NpadJoyHoldType_Vertical, NpadJoyHoldType_Horizontal };

// The bits of a state's buttons. A stick pushed more than halfway sets one of the last eight.
struct NpadButton {
    // Several buttons held give the sum of their bits: A with Plus is 1 + 1024 = 0x401. The shifts
    // are done in int and then widened, which works up to bit 30; a higher button would need a
    // 64-bit one to shift.
    static constexpr uint64_t A = 1 << 0, B = 1 << 1, X = 1 << 2, Y = 1 << 3;
    static constexpr uint64_t StickL = 1 << 4, StickR = 1 << 5, L = 1 << 6, R = 1 << 7;
    static constexpr uint64_t ZL = 1 << 8, ZR = 1 << 9, Plus = 1 << 10, Minus = 1 << 11;
    static constexpr uint64_t Left = 1 << 12, Up = 1 << 13, Right = 1 << 14, Down = 1 << 15;
    static constexpr uint64_t StickLLeft = 1 << 16, StickLUp = 1 << 17;
    static constexpr uint64_t StickLRight = 1 << 18, StickLDown = 1 << 19;
    static constexpr uint64_t StickRLeft = 1 << 20, StickRUp = 1 << 21;
    static constexpr uint64_t StickRRight = 1 << 22, StickRDown = 1 << 23;
};

// Divide an axis by this for a fraction of the full push: 16384 gives about 0.5.
constexpr int32_t AnalogStickMax = 32767;

struct AnalogStickState {
    int32_t x, y;  // to the right and upwards
};

struct NpadFullKeyState {
    int64_t samplingNumber;
    uint64_t buttons;
    AnalogStickState analogStickL, analogStickR;
    uint32_t attributes;  // bit 0 connected, bit 1 wired
};

// These four add no fields, so they share one layout. The separate types exist to select the
// overload of GetNpadState, and with it the style that is asked for.
struct NpadJoyDualState : NpadFullKeyState {};
struct NpadJoyLeftState : NpadFullKeyState {};
struct NpadJoyRightState : NpadFullKeyState {};
struct NpadHandheldState : NpadFullKeyState {};

void InitializeNpad();
void SetSupportedNpadStyleSet(NpadStyleSet styles);
void SetSupportedNpadIdType(const NpadIdType* ids, size_t count);
void SetNpadJoyHoldType(NpadJoyHoldType type);
NpadStyleSet GetNpadStyleSet(const NpadIdType& id);
// A pointer to any of the derived states also converts to this type. Passing one on as
// NpadFullKeyState* would therefore compile, yet ask for the full-key style.
void GetNpadState(NpadFullKeyState* state, const NpadIdType& id);
void GetNpadState(NpadJoyDualState* state, const NpadIdType& id);
void GetNpadState(NpadJoyLeftState* state, const NpadIdType& id);
void GetNpadState(NpadJoyRightState* state, const NpadIdType& id);
void GetNpadState(NpadHandheldState* state, const NpadIdType& id);

// The `type` in the handles of a full-key pad.
constexpr uint8_t FullKeyDeviceType = 3;

// Three bytes of content, which the alignment pads to four, so that a handle fills exactly one
// 32-bit word.
struct alignas(4) SixAxisSensorHandle {
    uint8_t type, npadId, position;
};

struct SixAxisSensorState {
    int64_t deltaTimeNanoseconds, samplingNumber;
    float acceleration[3], angularVelocity[3], angle[3], direction[3][3];
    uint32_t attributes;
};

void StartSixAxisSensor(const SixAxisSensorHandle& handle);
void GetSixAxisSensorState(SixAxisSensorState* state, const SixAxisSensorHandle& handle);

// Same layout as the sensor handle, but a distinct type, so that one cannot be passed for the
// other.
struct alignas(4) VibrationDeviceHandle {
    uint8_t type, npadId, position;  // position 0 is left, 1 right
};

struct VibrationValue {
    float amplitudeLow, frequencyLow, amplitudeHigh, frequencyHigh;
};

void InitializeVibrationDevice(const VibrationDeviceHandle& handle);
void SendVibrationValue(const VibrationDeviceHandle& handle, const VibrationValue& value);

struct KeyboardState {
    int64_t samplingNumber;
    uint8_t keys[40];
};

void InitializeKeyboard();
void GetKeyboardState(KeyboardState* state);

// N is the room for touches and `count` how many are present, so read only the first `count` rows.
template <size_t N>
struct TouchScreenState {
    int64_t samplingNumber;
    int32_t count;
    uint64_t touches[N][5];
};

void InitializeTouchScreen();
// Has no body here, so an N for which nothing supplies an instantiation compiles but fails to
// link.
template <size_t N>
void GetTouchScreenState(TouchScreenState<N>* state);

}  // namespace nn::hid
