// Files through the C run time's descriptors, which stand for Windows handles. Every file is
// opened in binary mode and is not inherited by children.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <climits>
#include <random>

#include "base/files.h"
#include "base/windows/system_error.h"

namespace ks {
namespace {

Result<File> open_with(const Path& path, int flags) {
    const int descriptor =
        ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        return system_failure();
    return File(descriptor);
}

HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

// Repeats `transfer(done, count)`, which moves at most `count` bytes, until `size` bytes have
// moved or it answers 0. A negative answer is an error, which `failure` names.
template <class Transfer>
Result<std::size_t> transfer_all(std::size_t size, Transfer transfer,
                                 Failure (*failure)() = [] { return system_failure(); }) {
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

// A rename that replaces the target, as a POSIX rename does.
bool move_over(const Path& from, const Path& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

File::~File() {
    if (descriptor_ >= 0)
        ::_close(descriptor_);
}

Result<File> File::open(const Path& path) { return open_with(path, _O_RDONLY); }

Result<File> File::create(const Path& path) {
    return open_with(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
}

File File::standard_output() {
    ::_setmode(1, _O_BINARY);  // no carriage return before each line feed
    return File(1);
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

Result<> File::write(ByteView bytes) {
    const std::size_t written =
        KS_TRY(transfer_all(bytes.size(), [&](std::size_t done, std::size_t size) {
            return ::_write(descriptor_, bytes.data() + done, unsigned(size));
        }));
    if (written != bytes.size())
        return system_failure(ENOSPC);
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
    return ::LockFileEx(handle_of(descriptor_),
                        LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                        MAXDWORD, &whole) ||
           ::GetLastError() != ERROR_LOCK_VIOLATION;
}

Result<> replace_file(const Path& path, ByteView contents) {
    static std::atomic<unsigned> serial;
    const Path temporary =
        fmt::format("{}.{}-{}.tmp", path, ::GetCurrentProcessId(), serial++);
    ::DeleteFileW(temporary.c_str());  // left by a killed process that had our number
    File file = KS_TRY(open_with(temporary, _O_WRONLY | _O_CREAT | _O_EXCL));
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
