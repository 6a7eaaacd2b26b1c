// On Windows the other program listens on a named pipe, such as "\\.\pipe\name".
#include "platform/local_socket.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// The handle is only borrowed: the file's descriptor still owns it, so it must not be closed here.
HANDLE handle_of(const File& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
}

DWORD milliseconds_of(std::chrono::milliseconds span) {
    // The top stays one below MAXDWORD, which the waiting calls take as INFINITE, so even the
    // longest patience ends. A negative span becomes 0.
    return static_cast<DWORD>(std::clamp<std::int64_t>(span.count(), 0, MAXDWORD - 1));
}

// Waits for an overlapped transfer for at most `patience`, and takes it back when that passes.
Result<DWORD> finish(HANDLE pipe, OVERLAPPED& transfer, std::chrono::milliseconds patience) {
    DWORD done = 0;
    if (WaitForSingleObject(transfer.hEvent, milliseconds_of(patience)) != WAIT_OBJECT_0) {
        // The system may use the transfer and the caller's buffer until the cancelled operation
        // has ended. The wait that follows must therefore stay: without it both could go out of
        // scope while still in use.
        CancelIoEx(pipe, &transfer);
        GetOverlappedResult(pipe, &transfer, &done, TRUE);
        return windows::windows_failure(WAIT_TIMEOUT);
    }
    if (!GetOverlappedResult(pipe, &transfer, &done, FALSE))
        return windows::windows_failure();
    return done;
}

}  // namespace

Path local_socket_path(std::string_view name) {
    constexpr std::string_view pipes = "\\\\.\\pipe\\";
    // A name that has the prefix already is kept, so "name" and "\\.\pipe\name" lead to the same
    // pipe.
    return path_of(name.starts_with(pipes) ? std::string(name) : std::string(pipes).append(name));
}

Result<LocalSocket> LocalSocket::connect(const Path& path, std::chrono::milliseconds patience) {
    // Another client may take the instance that a wait found free before this one opens it.
    constexpr int tries = 4;
    windows::Handle pipe;
    for (int attempt = 0; attempt < tries && !pipe; ++attempt) {
        pipe = windows::Handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        // Only a busy pipe is tried again; another error, such as no pipe of that name, fails at
        // once, as does a wait that runs out. Each wait has the whole patience, so with 500 ms the
        // tries may take about 2 seconds together.
        if (!pipe && (GetLastError() != ERROR_PIPE_BUSY ||
                      !WaitNamedPipeW(path.c_str(), milliseconds_of(patience))))
            return windows::windows_failure();
    }
    if (!pipe)
        return windows::windows_failure(ERROR_PIPE_BUSY);
    // Until this succeeds the handle belongs to `pipe`, which closes it on the failing return.
    // Releasing it earlier would leak it there, and not releasing it would close it twice.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(pipe.get()), _O_BINARY);
    if (descriptor < 0)
        return system_failure();
    static_cast<void>(pipe.release());  // the descriptor owns it now
    return LocalSocket(File(descriptor), patience);
}

Result<> LocalSocket::send(ByteView bytes) {
    const HANDLE pipe = handle_of(file_);
    // One manual-reset event serves all the writes, as the system resets it when each transfer
    // starts.
    const windows::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (!bytes.empty()) {
        OVERLAPPED transfer{.hEvent = event.get()};
        // A write takes at most 1 MiB, and the patience holds for each write, not for the whole: 3
        // MiB take at least three.
        const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        // A write that completes at once sets the event too, so finish handles both outcomes
        // alike.
        if (!WriteFile(pipe, bytes.data(), size, nullptr, &transfer) &&
            GetLastError() != ERROR_IO_PENDING)
            return windows::windows_failure();
        // Goes on from what was really written, which may be less than was offered. A failure part
        // way does not tell how much had gone.
        bytes = bytes.subspan(KS_TRY(finish(pipe, transfer, patience_)));
    }
    return {};
}

Result<ByteView> LocalSocket::receive(std::span<std::uint8_t> buffer) {
    const HANDLE pipe = handle_of(file_);
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return windows::windows_failure();  // the peer has hung up
    if (available == 0 || buffer.empty())
        return ByteView();
    const windows::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED transfer{.hEvent = event.get()};
    // Asking for no more than is there lets the read complete without waiting for the peer: with
    // 100 bytes available and room for 4096, it asks for 100.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), available));
    if (!ReadFile(pipe, buffer.data(), size, nullptr, &transfer) &&
        GetLastError() != ERROR_IO_PENDING)
        return windows::windows_failure();
    return ByteView(buffer.first(KS_TRY(finish(pipe, transfer, patience_))));
}

}  // namespace ks::platform
