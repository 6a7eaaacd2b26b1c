/*
 * Turns a folder on the disk and a mounted file system into the same kind of map, so that tests
 * can compare them directly. The walk through a mount also checks the listing itself against what
 * reading gives.
 */
#include "trees.h"

#include "base/text.h"

namespace ks::fs {
namespace {

void add_below(Tree& tree, FileSystem& files, const std::string& mount, const std::string& folder) {
    const DirectoryHandle handle = files.open_directory(mount + folder, with_all).value();
    // Entries are asked for one at a time; a read that does not give exactly one ends the loop.
    for (DirectoryEntry entry; files.directory(handle).value()->read({&entry, 1}) == 1;) {
        const std::string path = join(folder, entry.name);
        const bool is_file = entry.type == EntryType::file;
        const std::string contents = is_file ? read_whole(files, mount + path).value() : a_folder;
        // A file's listed size must be the length that was read, and a folder's must be 0.
        if (!tree.emplace(path, contents).second || entry.size != (is_file ? ssize(contents) : 0))
            throw std::runtime_error(path + " is listed twice or with a wrong size");
        if (!is_file)
            add_below(tree, files, mount, path);
    }
    files.close(handle);
}

}  // namespace

Tree tree_on_disk(const Path& folder) {
    Tree tree;
    for (const Path& entry : std::filesystem::recursive_directory_iterator(folder))
        tree[replace_all(text_of(entry.lexically_relative(folder)), "\\", "/")] =
            is_folder(entry) ? a_folder : test::must(read_text(entry));
    return tree;
}

Tree tree_in_mount(FileSystem& files, const std::string& mount) {
    Tree tree;
    add_below(tree, files, mount, "");
    return tree;
}

Outcome<std::string> read_whole(FileSystem& files, const std::string& path) {
    const FileHandle handle = FS_TRY(files.open_file(path, mode_read));
    const std::shared_ptr<OpenFile> file = FS_TRY(files.file(handle));
    // The shared pointer keeps the file in use after its handle is closed, so an early return
    // below leaves no handle open.
    files.close(handle);
    Bytes contents(FS_TRY(file->size()));
    contents.resize(FS_TRY(file->read(0, contents)));
    return std::string(contents.begin(), contents.end());
}

Outcome<> write_into(FileSystem& files, const std::string& path, std::string_view text,
                     std::int64_t offset) {
    // Both modes, since the text may reach past the file's end.
    const FileHandle handle = FS_TRY(files.open_file(path, mode_write | mode_append));
    const std::shared_ptr<OpenFile> file = FS_TRY(files.file(handle));
    files.close(handle);
    return file->write(offset, bytes_of(text));
}

}  // namespace ks::fs
