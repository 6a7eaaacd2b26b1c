/*
 * Frees a file's name for a new file even while a running program holds the old one, by deleting
 * it or renaming it into a folder for old copies.
 */
#include "link/install.h"

namespace ks::link {
namespace {

namespace fs = std::filesystem;

constexpr const char* old_copies = "old";

bool can_be_examined(const Path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

Result<bool> install_file(const Path& path) {
    if (!can_be_examined(path) || remove_file(path))
        return false;
    const Path folder = path.parent_path() / old_copies;
    KS_TRY(make_folders(folder));
    // The lowest free number is taken: with game.dll.0 still there, the file becomes game.dll.1.
    for (unsigned number = 0;; ++number) {
        const Path aside = folder / fmt::format("{}.{}", path.filename(), number);
        if (!can_be_examined(aside)) {
            KS_TRY(rename_file(path, aside));
            return true;
        }
    }
}

void remove_old_copies(const Path& folder) {
    const Path old = folder / old_copies;
    for (const std::string& name : list_folder(old).value_or(std::vector<std::string>{}))
        (void)remove_file(old / path_of(name));
}

Result<bool> install_copy(const Path& from, const Path& to) {
    // Copying to a temporary name first means that a failed copy leaves the old file as it was.
    const Path temporary = Path(to).replace_extension("new");
    KS_TRY(copy_file_over(from, temporary));
    if (rename_file(temporary, to))
        return false;
    const bool moved = KS_TRY(install_file(to));
    KS_TRY(rename_file(temporary, to));
    return moved;
}

}  // namespace ks::link
