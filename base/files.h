// Whole files, open files and temporary folders. An error is the system's text alone: callers add
// the path with `about` where their message has one.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/result.h"

namespace ks {

using Path = std::filesystem::path;

// A path from UTF-8 text, and a path's text in UTF-8. Use these where text and paths meet: a path
// made from plain text, or its plain text, is in the C locale's encoding on Windows, which keeps
// names in UTF-16, and any letter beyond ASCII comes out wrong there. Malformed text becomes
// replacement characters on Windows and stays as it is elsewhere.
Path path_of(std::string_view text);
std::string text_of(const Path& path);
std::string generic_text_of(const Path& path);  // with "/" between its parts

// An open file or pipe, closed with the object.
class File {
public:
    File() = default;
    explicit File(int descriptor) : descriptor_(descriptor) {}
    File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    File& operator=(File other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~File();

    static Result<File> open(const Path& path);    // for reading
    static Result<File> create(const Path& path);  // for writing, emptied
    static File standard_output();                 // writes its bytes as they are
    static File standard_error();                  // the same

    int descriptor() const { return descriptor_; }
    Result<std::uint64_t> size() const;

    // Both fill `buffer` unless the file ends first, and return how many bytes they read.
    Result<std::size_t> read(std::span<std::uint8_t> buffer);
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) const;

    Result<> write(ByteView bytes);
    Result<> sync();
    Result<> close();  // some file systems report a full disk only here

    // The file's lock, which excludes the locks of other processes on the same file until the
    // file is closed. `lock` waits for it; `try_lock` is false only while another one holds it.
    Result<> lock();
    bool try_lock();

private:
    int descriptor_ = -1;
};

Result<Bytes> read_file(const Path& path);
Result<std::string> read_text(const Path& path);

Result<> write_file(const Path& path, ByteView contents);
Result<> write_text(const Path& path, std::string_view contents);

// Writes a temporary file beside `path` that then takes its place: a reader, or the next run
// after a crash, finds all of the old contents or all of the new.
Result<> replace_file(const Path& path, ByteView contents);
Result<> replace_text(const Path& path, std::string_view contents);

// Creates a folder with its missing parents.
Result<> make_folders(const Path& path);

// The names in a folder, in byte order.
Result<std::vector<std::string>> list_folder(const Path& path);

// The regular files in and below a folder, relative to it and in byte order. Symbolic links are
// followed. An error names the folder that could not be listed.
Result<std::vector<Path>> list_files(const Path& folder);

Result<> remove_file(const Path& path);  // never a folder
Result<> rename_file(const Path& from, const Path& to);
Result<> copy_file_over(const Path& from, const Path& to);  // with its permissions

// Symbolic links are followed; what cannot be examined is neither.
bool is_file(const Path& path);
bool is_folder(const Path& path);

// A new folder that only this user can enter, removed with everything in it.
class TempFolder {
public:
    // Its name is `prefix` and random letters, inside the system's temporary folder.
    static Result<TempFolder> create(std::string_view prefix);

    TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ~TempFolder();

    const Path& path() const { return path_; }
    Path operator/(const Path& name) const { return path_ / name; }

    // Leaves the folder on disk and returns its path.
    Path keep() { return std::exchange(path_, {}); }

private:
    explicit TempFolder(Path path) : path_(std::move(path)) {}

    Path path_;
};

}  // namespace ks

// As UTF-8, with the system's own separators.
template <>
struct fmt::formatter<std::filesystem::path> : fmt::formatter<fmt::string_view> {
    template <class Context>
    auto format(const std::filesystem::path& path, Context& context) const {
        return formatter<fmt::string_view>::format(ks::text_of(path), context);
    }
};
