// Files through the C run time's descriptors, which stand for Windows handles. Every file is
// opened in binary mode and is not inherited by children.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/windows/system_error.h"

namespace ks {
namespace {

enum class Opening { read, write, create_new };

// Shared for deleting too, so that a file that someone reads can still be replaced, as on Linux.
Result<File> open_with(const Path& path, Opening opening) {
    constexpr DWORD shared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD access = opening == Opening::read ? GENERIC_READ : GENERIC_WRITE;
    const DWORD disposition = opening == Opening::read    ? OPEN_EXISTING
                              : opening == Opening::write ? CREATE_ALWAYS
                                                          : CREATE_NEW;
    const HANDLE handle = ::CreateFileW(path.c_str(), access, shared, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows::last_error();
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                             opening == Opening::read ? _O_RDONLY : 0);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return system_failure();
    }
    return File(descriptor);
}

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

// Repeats `transfer(done, count)`, which moves at most `count` bytes, until `size` bytes have
// moved or it answers 0. A negative answer is an error, which `failure` names.
template <class Transfer>
Result<std::size_t> transfer_all(
    std::size_t size, Transfer transfer, Failure (*failure)() = [] { return system_failure(); }) {
    constexpr std::size_t chunk_limit = 1 << 30;
    std::size_t done = 0;
    while (done < size) {
        const long long moved = transfer(done, std::min(size - done, chunk_limit));
        if (moved == 0)
            break;
        if (moved < 0)
            return failure();
        done += moved;
    }
    return done;
}

// A rename that replaces the target, as a POSIX rename does. Windows refuses it while someone
// holds the target open, which a reader does only for a moment: the rename is tried again.
bool move_over(const Path& from, const Path& to) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (auto pause = 1ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms)) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

File::~File() {
    if (descriptor_ >= 0)
        ::_close(descriptor_);
}

Result<File> File::open(const Path& path) { return open_with(path, Opening::read); }

Result<File> File::create(const Path& path) { return open_with(path, Opening::write); }

File File::standard_output() {
    ::_setmode(1, _O_BINARY);  // no carriage return before each line feed
    return File(1);
}

File File::standard_error() {
    ::_setmode(2, _O_BINARY);
    return File(2);
}

Result<std::uint64_t> File::size() const {
    struct _stat64 status;
    if (::_fstat64(descriptor_, &status) != 0)
        return system_failure();
    return status.st_size;
}

Result<std::size_t> File::read(std::span<std::uint8_t> buffer) {
    return transfer_all(buffer.size(), [&](std::size_t done, std::size_t size) {
        return ::_read(descriptor_, buffer.data() + done, unsigned(size));
    });
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    const auto read_one = [&](std::size_t done, std::size_t size) -> long long {
        OVERLAPPED place{};
        place.Offset = DWORD(offset + done);
        place.OffsetHigh = DWORD((offset + done) >> 32);
        DWORD moved = 0;
        if (::ReadFile(handle_of(descriptor_), buffer.data() + done, DWORD(size), &moved, &place))
            return moved;
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    };
    return transfer_all(buffer.size(), read_one, [] { return windows::last_error(); });
}

// By the system's own call, whose failure then names its error code.
Result<> File::write(ByteView bytes) {
    const auto write_one = [&](std::size_t done, std::size_t size) -> long long {
        DWORD moved = 0;
        if (!::WriteFile(handle_of(descriptor_), bytes.data() + done, DWORD(size), &moved, nullptr))
            return -1;
        return moved;
    };
    const std::size_t written =
        KS_TRY(transfer_all(bytes.size(), write_one, [] { return windows::last_error(); }));
    if (written != bytes.size())
        return windows::error_text(ERROR_DISK_FULL);
    return {};
}

Result<> File::sync() {
    if (::_commit(descriptor_) != 0)
        return system_failure();
    return {};
}

Result<> File::close() {
    if (::_close(std::exchange(descriptor_, -1)) != 0)
        return system_failure();
    return {};
}

Result<> File::lock() {
    OVERLAPPED whole{};
    if (!::LockFileEx(handle_of(descriptor_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                      &whole))
        return windows::last_error();
    return {};
}

bool File::try_lock() {
    OVERLAPPED whole{};
    return ::LockFileEx(handle_of(descriptor_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                        0, MAXDWORD, MAXDWORD, &whole) ||
           ::GetLastError() != ERROR_LOCK_VIOLATION;
}

Result<> replace_file(const Path& path, ByteView contents) {
    static std::atomic<unsigned> serial;
    // Joined as a path: a text made of it would be read back in the system's code page.
    Path temporary = path;
    temporary += fmt::format(".{}-{}.tmp", ::GetCurrentProcessId(), serial++);
    ::DeleteFileW(temporary.c_str());  // left by a killed process that had our number
    File file = KS_TRY(open_with(temporary, Opening::create_new));
    Result<> result = [&]() -> Result<> {
        KS_TRY(file.write(contents));
        KS_TRY(file.sync());
        KS_TRY(file.close());
        if (!move_over(temporary, path))
            return windows::last_error();
        return {};
    }();
    if (!result)
        ::DeleteFileW(temporary.c_str());
    return result;
}

Result<> remove_file(const Path& path) {
    if (!::DeleteFileW(path.c_str()))
        return windows::last_error();
    return {};
}

Result<> rename_file(const Path& from, const Path& to) {
    if (!move_over(from, to))
        return windows::last_error();
    return {};
}

Path path_of(std::string_view text) { return Path(windows::wide(text)); }
std::string text_of(const Path& path) { return windows::utf8(path.native()); }
std::string generic_text_of(const Path& path) { return windows::utf8(path.generic_wstring()); }

Result<TempFolder> TempFolder::create(std::string_view prefix) {
    std::error_code error;
    const Path parent = std::filesystem::temp_directory_path(error);
    if (error)
        return fail("the temporary folder: {}", error.message());
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device source;
    for (;;) {
        std::string name(prefix);
        for (int letter = 0; letter < 6; ++letter)
            name += letters[source() % letters.size()];
        const Path folder = parent / name;
        if (::CreateDirectoryW(folder.c_str(), nullptr))
            return TempFolder(folder);
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            return about<TempFolder>(folder, windows::last_error());
    }
}

}  // namespace ks
