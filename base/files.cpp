#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace ks {
namespace {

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

template <class Container>
Result<Container> read_whole(const Path& path) {
    File file = KS_TRY(File::open(path));
    // One byte more than the size, so that the first read already meets the end of a plain file.
    Container contents(KS_TRY(file.size()) + 1, 0);
    for (std::size_t used = 0;; contents.resize(used * 2 + 4096)) {
        auto* free_space = reinterpret_cast<std::uint8_t*>(contents.data()) + used;
        used += KS_TRY(file.read({free_space, contents.size() - used}));
        if (used < contents.size()) {
            contents.resize(used);
            return contents;
        }
    }
}

Result<> write_and_rename(File file, const Path& temporary, const Path& path, ByteView contents) {
    if (struct stat old; ::stat(path.c_str(), &old) == 0)
        ::fchmod(file.descriptor(), (old.st_mode & 0777) | S_IWUSR);
    KS_TRY(file.write(contents));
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

Result<std::uint64_t> File::size() const {
    struct stat status;
    if (::fstat(descriptor_, &status) != 0)
        return system_failure();
    return status.st_size;
}

Result<std::size_t> File::read(std::span<std::uint8_t> buffer) {
    return transfer_all(buffer.size(), [&](std::size_t done) {
        return ::read(descriptor_, buffer.data() + done, buffer.size() - done);
    });
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const {
    return transfer_all(buffer.size(), [&](std::size_t done) {
        return ::pread(descriptor_, buffer.data() + done, buffer.size() - done, offset + done);
    });
}

Result<> File::write(ByteView bytes) {
    const std::size_t written = KS_TRY(transfer_all(bytes.size(), [&](std::size_t done) {
        return ::write(descriptor_, bytes.data() + done, bytes.size() - done);
    }));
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
    if (::close(std::exchange(descriptor_, -1)) != 0)
        return system_failure();
    return {};
}

Result<Bytes> read_file(const Path& path) { return read_whole<Bytes>(path); }
Result<std::string> read_text(const Path& path) { return read_whole<std::string>(path); }

Result<> write_file(const Path& path, ByteView contents) {
    File file = KS_TRY(File::create(path));
    KS_TRY(file.write(contents));
    return file.close();
}

Result<> write_text(const Path& path, std::string_view contents) {
    return write_file(path, bytes_of(contents));
}

Result<> replace_file(const Path& path, ByteView contents) {
    static std::atomic<unsigned> serial;
    const Path temporary = fmt::format("{}.{}-{}.tmp", path, ::getpid(), serial++);
    ::unlink(temporary.c_str());  // left by a killed process that had our number
    File file = KS_TRY(open_with(temporary, O_WRONLY | O_CREAT | O_EXCL));
    Result<> result = write_and_rename(std::move(file), temporary, path, contents);
    if (!result)
        ::unlink(temporary.c_str());
    return result;
}

Result<> replace_text(const Path& path, std::string_view contents) {
    return replace_file(path, bytes_of(contents));
}

Result<> make_folders(const Path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return Failure(error.message());
    return {};
}

Result<std::vector<std::string>> list_folder(const Path& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename());
    if (error)
        return Failure(error.message());
    std::ranges::sort(names);
    return names;
}

Result<std::vector<Path>> list_files(const Path& folder) {
    std::vector<Path> files;
    for (const std::string& name : KS_TRY(about(folder, list_folder(folder)))) {
        if (is_file(folder / name)) {
            files.emplace_back(name);
        } else if (is_folder(folder / name)) {
            for (const Path& inner : KS_TRY(list_files(folder / name)))
                files.push_back(name / inner);
        }
    }
    return files;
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

Result<> copy_file_over(const Path& from, const Path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        return Failure(error.message());
    return {};
}

bool is_file(const Path& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored);
}

bool is_folder(const Path& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

Result<TempFolder> TempFolder::create(std::string_view prefix) {
    std::error_code error;
    const Path parent = std::filesystem::temp_directory_path(error);
    if (error)
        return fail("the temporary folder: {}", error.message());
    std::string name = parent / fmt::format("{}XXXXXX", prefix);
    if (::mkdtemp(name.data()) == nullptr)
        return about<TempFolder>(name, system_failure());
    return TempFolder(name);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

}  // namespace ks
