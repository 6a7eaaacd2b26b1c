// The application's surroundings: how the console is used, and switching between programs.
#pragma once

#include <stddef.h>

namespace nn::oe {

void Initialize();

enum OperationMode { OperationMode_Handheld, OperationMode_Console };
enum PerformanceMode { PerformanceMode_Normal, PerformanceMode_Boost };

OperationMode GetOperationMode();
PerformanceMode GetPerformanceMode();

// Ends this program and starts another of the application's, which can pop the parameter once.
[[noreturn]] void ExecuteProgram(int program, const void* parameter, size_t size);
bool TryPopLaunchParameter(size_t* size, void* buffer, size_t buffer_size);

}  // namespace nn::oe
