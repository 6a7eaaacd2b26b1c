// What every Windows source of the platform layer shares: the system's headers with the little
// that they are asked to leave out, the system's error texts, handles and optional functions.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

#include "base/result.h"
#include "base/windows/handle.h"
#include "base/windows/system_error.h"

namespace ks::platform::windows {

using ks::windows::utf8;
using ks::windows::wide;

inline Failure windows_failure(DWORD code = GetLastError()) {
    return ks::windows::error_text(code);
}

// A function of a system library that older versions of Windows, or other systems that serve its
// interface, may lack: null then.
template <class Function>
Function* system_function(const wchar_t* library, const char* name) {
    const HMODULE module = GetModuleHandleW(library);
    return module
               ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)))
               : nullptr;
}

// Newer than the headers this is built with.
constexpr DWORD create_high_resolution_timer = 0x2;  // for CreateWaitableTimerExW

using ks::windows::Handle;

}  // namespace ks::platform::windows
