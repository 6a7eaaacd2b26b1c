/*
 * Tests the file system against real host folders in a temporary place. One test takes a save
 * folder through writing, unmounting, committing, deleting and recovery, comparing what the game
 * would read with what is stored in the save folder. The other opens a mounted host directory in
 * its three listing modes and checks the records byte by byte. Both print a line and return zero
 * when all is well.
 */
#include <algorithm>

#include "core/trace.h"
#include "services/fs/file_system.h"
#include "services/fs/journal.h"

namespace ks::fs {
namespace {

Result<TempFolder> fresh_folder(std::string_view name) {
    return TempFolder::create(fmt::format("{}_{}_", name, platform::current_process_id()));
}

// Makes the parent folders first; false if either step fails.
bool put_file(const Path& path, std::string_view contents) {
    return make_folders(path.parent_path()) && write_text(path, contents);
}

// Its checks share one save folder and run in a fixed order, each starting from what the one
// before has left: a.bin goes from "committed" to "SECOND!!!" to "THIRD!!!!". The texts all have
// nine characters, so that a write at offset 0 replaces the whole content without a change of
// size.
class JournalTest {
public:
    explicit JournalTest(const Path& user_data) : files_({.user_data = user_data}) {}

    int run() {
        // The file is put there before the mount, so it counts as committed from the start.
        expect(put_file(save_ / "a.bin", "committed") && files_.mount_save_data("save"), "mount");
        expect(files_.mount_save_data("save") == mount_name_exists, "second mount refused");
        expect(files_.entry_type("other:/a.bin") == not_mounted, "name that is not mounted");
        check_unmount_discards();
        check_commit();
        check_deletion();
        check_recovery();
        return failures_;
    }

private:
    void check_unmount_discards() {
        write_and_close("CHANGED!!");
        expect(read() == "CHANGED!!" && is_stored("committed"), "a write changes only the copy");
        create_new_file();
        expect(!is_file(save_ / "dir/new.bin"), "a new file stays out of the save folder");
        files_.unmount("save");
        expect(!is_folder(working_folder_of(save_)), "unmount removes the working folder");
        // The new mount shows that the changes are gone, and the checks that follow work on it.
        expect(files_.mount_save_data("save") && read() == "committed", "write discarded");
        expect(files_.entry_type("save:/dir/new.bin") == path_not_found, "new file discarded");
    }

    void check_commit() {
        create_new_file();
        // The handle stays open across the first commit on purpose; closing it is what lets the
        // second one through.
        const FileHandle writer = write("SECOND!!!");
        expect(files_.commit("save") == writer_still_open && is_stored("committed"),
               "commit refused while a file is open for writing");
        files_.close(writer);
        expect(files_.commit("save") && !is_file(commit_file_of(save_)), "commit");
        expect(is_stored("SECOND!!!") && read() == "SECOND!!!", "write committed");
        expect(is_file(save_ / "dir/new.bin"), "new file committed");
    }

    void check_deletion() {
        const std::string_view path = "save:/dir/new.bin";
        expect(files_.delete_file(path) && is_file(save_ / "dir/new.bin"), "deletion only noted");
        expect(!files_.open_file(path, mode_read), "a deleted file cannot be opened");
        expect(files_.delete_file(path) == path_not_found, "second deletion refused");
        expect(files_.commit("save") && !is_file(save_ / "dir/new.bin"), "deletion committed");
    }

    void check_recovery() {
        // This write is never committed through the volume. It leaves "THIRD!!!!" in the working
        // folder for the journal to pick up.
        write_and_close("THIRD!!!!");
        // Written by hand to stand for a commit that stopped after its decision: it names the
        // working folder, the save folder and the one file to carry over. A separate SaveJournal
        // then has to finish it, as it would at a mount.
        const auto decided =
            fmt::format("W\t{}\nR\t{}\nF\ta.bin\n", working_folder_of(save_), save_);
        expect(replace_text(commit_file_of(save_), decided) && SaveJournal(save_).recover() &&
                   is_stored("THIRD!!!!") && !is_file(commit_file_of(save_)),
               "a decided commit is finished");

        // No commit file is left to name this folder, so recovery must remove it and leave a.bin
        // as the last step stored it.
        const Path abandoned = path_of(fmt::format("{}.work.4294967294", save_));
        expect(put_file(abandoned / "a.bin", "LOST") && SaveJournal(save_).recover() &&
                   !is_folder(abandoned) && is_stored("THIRD!!!!"),
               "the work of a dead process is discarded");
    }

    // A failed check is printed and counted, and the run goes on, so one run can report several
    // failures.
    void expect(bool holds, const char* what) {
        if (!holds)
            core::buffered_printf("  FAIL fs journal: %s\n", what);
        failures_ += !holds;
    }

    // Expects that the directory is not there yet. It can run a second time in check_commit only
    // because the unmount has discarded the first.
    void create_new_file() {
        expect(files_.create_directory("save:/dir") && files_.create_file("save:/dir/new.bin", 1),
               "create");
    }

    FileHandle open(int mode) {
        return files_.open_file("save:/a.bin", mode).value_or(FileHandle::none);
    }

    // The file is still open on return. The caller must close it, or commits will be refused.
    FileHandle write(std::string_view contents) {
        const FileHandle handle = open(mode_read | mode_write | mode_append);
        const auto file = files_.file(handle);
        expect(file && (*file)->write(0, bytes_of(contents)), "write");
        return handle;
    }

    void write_and_close(std::string_view contents) { files_.close(write(contents)); }

    std::string read() {
        const FileHandle handle = open(mode_read);
        const auto file = files_.file(handle);
        Bytes contents(64);
        // Cut to what was actually read: "committed" leaves 9 of the 64 bytes. A failed lookup or
        // read gives an empty text, which then fails the comparison.
        contents.resize(file ? (*file)->read(0, contents).value_or(0) : 0);
        files_.close(handle);
        return std::string(ByteView(contents).text());
    }

    // Reads the host file directly, past the mount, and so sees only what a commit has stored.
    bool is_stored(std::string_view contents) const {
        return read_text(save_ / "a.bin") == contents;
    }

    FileSystem files_;
    // Taken from files_, which must therefore be declared before it.
    const Path save_ = files_.save_folder();
    int failures_ = 0;
};

// The buffer is filled with a marker byte first. With two entries expected, records 0 and 1 must
// match in full and record 2 must still be all marker, which shows that the read wrote no further.
// A second read must return 0. The expected list must be shorter than the buffer's four records,
// since the one after it is examined.
bool lists(FileSystem& files, int mode, std::span<const DirectoryEntry> expected) {
    constexpr std::uint8_t untouched = 0xEE;
    const auto handle = files.open_directory("sdkselftest:/d", mode);
    const auto directory = files.directory(handle.value_or(DirectoryHandle::none));
    if (!directory)
        return false;
    // The handle is closed before the listing is read, so the reads below go through the object
    // obtained above.
    files.close(*handle);

    DirectoryEntry entries[4];
    std::memset(entries, untouched, sizeof entries);
    OpenDirectory& listing = **directory;
    return listing.entry_count() == expected.size() && listing.read(entries) == expected.size() &&
           std::memcmp(entries, expected.data(), expected.size_bytes()) == 0 &&
           std::ranges::count(record_bytes(entries[expected.size()]), untouched) ==
               sizeof(DirectoryEntry) &&
           listing.read(entries) == 0;
}

bool directories_work(const Path& user_data) {
    // Files come before directories, so the first two serve the files mode and the last one the
    // directories mode.
    static constexpr DirectoryEntry all[] = {
        {.name = "a.bin", .type = EntryType::file, .size = 5},
        {.name = "b.bin", .type = EntryType::file},
        {.name = "sub", .type = EntryType::directory},
    };
    FileSystem files({.user_data = user_data});
    const Path root = user_data / "root";
    // The order matters, as each step needs the ones before it. The full directory must refuse
    // deletion; then its files are removed on the host, and "sub" has to go before "d" can.
    return make_folders(root / "d/sub") && put_file(root / "d/a.bin", "12345") &&
           put_file(root / "d/b.bin", "") && files.mount_host_folder("sdkselftest", root) &&
           lists(files, with_directories, std::span(all).last(1)) &&
           lists(files, with_files, std::span(all).first(2)) && lists(files, with_all, all) &&
           files.open_directory("sdkselftest:/missing", with_all) == path_not_found &&
           files.delete_directory("sdkselftest:/d") == directory_not_empty &&
           remove_file(root / "d/a.bin") && remove_file(root / "d/b.bin") &&
           files.delete_directory("sdkselftest:/d/sub") && files.delete_directory("sdkselftest:/d");
}

}  // namespace

int fs_selftest(Ctx&) {
    const Result<TempFolder> folder = fresh_folder("ks_fs_selftest");
    // A temporary folder that cannot be made counts as one failure. The JournalTest is a temporary
    // object, so its mount is gone before the folder's own destructor runs.
    const int failures = folder ? JournalTest(folder->path()).run() : 1;
    core::buffered_printf("  fs: save data journal (working copy, commit, recovery): %s\n",
                          failures == 0 ? "ok" : "FAILED");
    return failures;
}

int fsdir_selftest(Ctx&) {
    const Result<TempFolder> folder = fresh_folder("ks_fsdir_selftest");
    const bool ok = folder && directories_work(folder->path());
    core::buffered_printf(
        "  fs: OpenDirectory / GetDirectoryEntryCount / ReadDirectory (modes 1, 2, 3; 0x310-byte "
        "entries) / DeleteDirectory: %s\n",
        ok ? "ok" : "FAILED");
    return !ok;
}

}  // namespace ks::fs
