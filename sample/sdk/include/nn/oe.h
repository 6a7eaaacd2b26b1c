// The application's surroundings: how the console is used, focus and exit, the language, and
// switching between programs.
#pragma once

#include <nn/settings.h>
#include <stddef.h>
#include <stdint.h>

namespace nn::oe {

void Initialize();

enum OperationMode { OperationMode_Handheld, OperationMode_Console };
enum PerformanceMode { PerformanceMode_Normal, PerformanceMode_Boost };

OperationMode GetOperationMode();
PerformanceMode GetPerformanceMode();
// The size of the picture the program is to draw.
void GetDefaultDisplayResolution(int* width, int* height);

enum FocusState { FocusState_InFocus = 1, FocusState_OutOfFocus, FocusState_Background };
enum FocusHandlingMode {
    FocusHandlingMode_Suspend,
    FocusHandlingMode_Notify,
    FocusHandlingMode_SuspendAndNotify,
    FocusHandlingMode_InFocusOnly,
};

FocusState GetCurrentFocusState();
void SetFocusHandlingMode(FocusHandlingMode mode);

constexpr uint32_t MessageExitRequest = 4;
constexpr uint32_t MessageFocusStateChanged = 15;

bool TryPopNotificationMessage(uint32_t* message);

// Inside the section, closing the window only sends a message; leaving it then ends the program.
void EnterExitRequestHandlingSection();
void LeaveExitRequestHandlingSection();

settings::LanguageCode GetDesiredLanguage();

// Ends this program and starts another of the application's, which can pop the parameter once.
[[noreturn]] void ExecuteProgram(int program, const void* parameter, size_t size);
bool TryPopLaunchParameter(size_t* size, void* buffer, size_t buffer_size);

}  // namespace nn::oe
