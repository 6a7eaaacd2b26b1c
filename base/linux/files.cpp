// Files through the POSIX calls.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/files.h"

namespace ks {
namespace {

// The mode 0666 counts only when the flags create the file, and the umask narrows it. O_CLOEXEC
// keeps the descriptor out of programs that this process starts.
Result<File> open_with(const Path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return system_failure();
    return File(descriptor);
}

// Repeats `transfer(done)` until `size` bytes have moved or it answers 0.
template <class Transfer>
Result<std::size_t> transfer_all(std::size_t size, Transfer transfer) {
    std::size_t done = 0;
    // A short transfer is normal: if 4 of 10 bytes move, `done` becomes 4 and the next call asks
    // for the other 6. An interrupted call moves nothing and is repeated.
    while (done < size) {
        const ssize_t moved = transfer(done);
        if (moved == 0)
            break;
        if (moved > 0)
            done += moved;
        else if (errno != EINTR)
            return system_failure();
    }
    return done;
}

// Owns `file`, so each early return closes it; the temporary's name is left for the caller to
// remove.
Result<> write_and_rename(File file, const Path& temporary, const Path& path, ByteView contents) {
    // The new file takes over the permissions of the one it replaces, plus writing for the owner:
    // 0444 becomes 0644.
    if (struct stat old; ::stat(path.c_str(), &old) == 0)
        ::fchmod(file.descriptor(), (old.st_mode & 0777) | S_IWUSR);
    KS_TRY(file.write(contents));
    // The contents must reach the disk before the rename, or a crash could leave `path` naming an
    // incomplete file.
    KS_TRY(file.sync());
    KS_TRY(file.close());
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return system_failure();
    return {};
}

}  // namespace

File::~File() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

Result<File> File::open(const Path& path) { return open_with(path, O_RDONLY); }

Result<File> File::create(const Path& path) {
    return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

File File::standard_output() { return File(STDOUT_FILENO); }

File File::standard_error() { return File(STDERR_FILENO); }

Result<std::uint64_t> File::size() const {
    struct stat status;
    if (::fstat(descriptor_, &status) != 0)
        return system_failure();
    return status.st_size;
}

// A count below the buffer's size means that the file ended, which is no error.
Result<std::size_t> File::read(std::span<std::uint8_t> buffer) {
    return transfer_all(buffer.size(), [&](std::size_t done) {
        return ::read(descriptor_, buffer.data() + done, buffer.size() - done);
    });
}

// Leaves the file position alone, so it does not disturb `read`.
Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return transfer_all(buffer.size(), [&](std::size_t done) {
        return ::pread(descriptor_, buffer.data() + done, buffer.size() - done, offset + done);
    });
}

Result<> File::write(ByteView bytes) {
    const std::size_t written = KS_TRY(transfer_all(bytes.size(), [&](std::size_t done) {
        return ::write(descriptor_, bytes.data() + done, bytes.size() - done);
    }));
    // The transfer stops short without an error only when a write moves 0 bytes, which is reported
    // as a full disk.
    if (written != bytes.size())
        return system_failure(ENOSPC);
    return {};
}

Result<> File::sync() {
    if (::fsync(descriptor_) != 0)
        return system_failure();
    return {};
}

Result<> File::close() {
    // The member becomes -1 before the call, so the destructor cannot close the same number again,
    // even after a failure.
    if (::close(std::exchange(descriptor_, -1)) != 0)
        return system_failure();
    return {};
}

Result<> File::lock() {
    while (::flock(descriptor_, LOCK_EX) != 0) {
        if (errno != EINTR)
            return system_failure();
    }
    return {};
}

bool File::try_lock() {
    // Only a lock held elsewhere gives false. Other errors count as success, so true does not
    // prove that the lock is held.
    return ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

Result<> replace_file(const Path& path, ByteView contents) {
    static std::atomic<unsigned> serial;
    // The temporary lies beside the target because a rename cannot cross file systems. The process
    // number separates processes and the serial separates calls within one, as in
    // "a.ini.812-0.tmp".
    const Path temporary = Path(path) += fmt::format(".{}-{}.tmp", ::getpid(), serial++);
    ::unlink(temporary.c_str());  // left by a killed process that had our number
    File file = KS_TRY(open_with(temporary, O_WRONLY | O_CREAT | O_EXCL));
    Result<> result = write_and_rename(std::move(file), temporary, path, contents);
    if (!result)
        ::unlink(temporary.c_str());
    return result;
}

Result<> remove_file(const Path& path) {
    if (::unlink(path.c_str()) != 0)
        return system_failure();
    return {};
}

Result<> rename_file(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return system_failure();
    return {};
}

Path path_of(std::string_view text) { return Path(text); }
std::string text_of(const Path& path) { return path.native(); }
std::string generic_text_of(const Path& path) { return path.generic_string(); }

Result<TempFolder> TempFolder::create(std::string_view prefix) {
    std::error_code error;
    const Path parent = std::filesystem::temp_directory_path(error);
    if (error)
        return fail("the temporary folder: {}", error.message());
    std::string name = parent / fmt::format("{}XXXXXX", prefix);
    // Overwrites the six X in place, so `name` is the real folder only after this call.
    if (::mkdtemp(name.data()) == nullptr)
        return about<TempFolder>(name, system_failure());
    return TempFolder(name);
}

}  // namespace ks
