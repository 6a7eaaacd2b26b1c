/*
 * Lends tests a second live process with its own id, frozen before its first instruction.
 */
#include "tests/runtime/services/fs/other_process.h"

#include <stdexcept>
#include <utility>

#include "base/process.h"
#include "platform/windows/win32.h"

namespace ks::fs {

// This program, which never runs: it waits to start.
OtherProcess::OtherProcess() {
    std::wstring line = L"\"" + own_program_path().wstring() + L"\"";
    STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &child))
        throw std::runtime_error("another process cannot start");
    CloseHandle(child.hThread);
    handle_ = child.hProcess;
    id_ = child.dwProcessId;
}

OtherProcess::~OtherProcess() {
    end();
    CloseHandle(handle_);
}

void OtherProcess::end() {
    // A test may end the process early and the destructor calls this again, so only the first call
    // acts.
    if (std::exchange(ended_, true))
        return;
    TerminateProcess(handle_, 1);
    // TerminateProcess returns before the process is gone; the wait makes its end certain for the
    // caller.
    WaitForSingleObject(handle_, INFINITE);
}

}  // namespace ks::fs
