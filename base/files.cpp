#include "base/files.h"

#include <algorithm>

namespace ks {
namespace {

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

}  // namespace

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
        names.push_back(text_of(entry->path().filename()));
    if (error)
        return Failure(error.message());
    std::ranges::sort(names);
    return names;
}

Result<std::vector<Path>> list_files(const Path& folder) {
    std::vector<Path> files;
    for (const std::string& text : KS_TRY(about(folder, list_folder(folder)))) {
        const Path name = path_of(text);
        if (is_file(folder / name)) {
            files.push_back(name);
        } else if (is_folder(folder / name)) {
            for (const Path& inner : KS_TRY(list_files(folder / name)))
                files.push_back(name / inner);
        }
    }
    return files;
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

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

}  // namespace ks
