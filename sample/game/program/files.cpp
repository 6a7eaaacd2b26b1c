/*
 * Reads whole files through nn::fs and keeps the best score in the player's save data. mount_files
 * has to succeed before any path on either mount is opened. Failed results become exceptions that
 * carry the path and a reason, and a missing file has a type of its own, so that a first start can
 * be told from a damaged record.
 */
#include "sample/game/program/files.h"

#include <nn/account.h>
#include <nn/fs.h>

#include <cstdio>

namespace afterglow {
namespace {

namespace fs = nn::fs;

constexpr const char* save_mount = "save";
constexpr const char* best_score_path = "save:/best_score.bin";

[[noreturn]] void fail(const char* path, const char* reason) { throw FileError(path, reason); }

void check(nn::Result result, const char* path, const char* reason) {
    if (result.IsFailure())
        fail(path, reason);
}

struct OpenFile {
    OpenFile(const char* path, int mode) {
        fs::DirectoryEntryType type;
        // Asking for the entry first is what tells a missing file from one that cannot be opened.
        if (fs::GetEntryType(&type, path).IsFailure())
            throw MissingFile(path, "is missing");
        check(fs::OpenFile(&handle, path, mode), path, "cannot be opened");
    }
    OpenFile(const OpenFile&) = delete;
    // Runs only if the constructor finished, so a handle that failed to open is not closed.
    ~OpenFile() { fs::CloseFile(handle); }

    fs::FileHandle handle;
};

nn::account::Uid player() {
    nn::account::UserHandle handle;
    // Without a preselected user this stays zeroed, and the save data calls get it like that.
    nn::account::Uid user{};
    nn::account::Initialize();
    if (nn::account::TryOpenPreselectedUser(&handle))
        nn::account::GetUserId(&user, handle);
    return user;
}

}  // namespace

Failure::~Failure() = default;

FileError::FileError(const char* path, const char* reason) {
    // A text too long for the buffer is cut off, and still ends in a null.
    std::snprintf(text_, sizeof text_, "%s %s", path, reason);
}

const char* FileError::what() const { return text_; }

MissingFile::~MissingFile() = default;

File::File(const char* path) : path_(path) {
    const OpenFile file(path, fs::OpenMode_Read);
    std::int64_t size;
    check(fs::GetFileSize(&size, file.handle), path, "has no size");
    bytes_.resize(size);
    check(fs::ReadFile(file.handle, 0, bytes_.data(), size), path, "cannot be read");
}

const std::uint8_t* File::take(std::size_t size) {
    // taken_ never passes the size, so the subtraction cannot wrap. With 6 of 10 bytes taken,
    // asking for 5 fails and asking for 4 succeeds. The pointer returned is good only while the
    // File lives.
    if (size > bytes_.size() - taken_)
        fail(path_, "is too short");
    taken_ += size;
    return bytes_.data() + taken_ - size;
}

void mount_files() {
    check(fs::MountRom("rom"), "the romfs", "cannot be mounted");
    const nn::account::Uid user = player();
    // The save data must exist before it can be mounted, which it does not on a player's first
    // start.
    check(fs::EnsureSaveData(user), "save data", "cannot be made");
    check(fs::MountSaveData(save_mount, user), "save data", "cannot be mounted");
}

int load_best_score() {
    try {
        return File(best_score_path).take<std::int32_t>();
    } catch (const MissingFile& missing) {
        std::printf("afterglow: no best score yet (%s)\n", missing.what());
        return 0;
    } catch (const FileError& error) {
        std::printf("afterglow: the best score is lost (%s)\n", error.what());
        return 0;
    }
}

void save_best_score(int score) {
    const std::int32_t record = score;
    fs::DeleteFile(best_score_path);  // if there is one; nothing is lost before the commit
    // CreateFile refuses a path that already exists, hence the deletion before it.
    check(fs::CreateFile(best_score_path, sizeof record), best_score_path, "cannot be made");
    {
        // The inner block closes the file before the commit, which fails while a file is open for
        // writing.
        const OpenFile file(best_score_path, fs::OpenMode_Write);
        check(fs::WriteFile(file.handle, 0, &record, sizeof record, {fs::WriteOptionFlag_Flush}),
              best_score_path, "cannot be written");
    }
    check(fs::CommitSaveData(save_mount), "save data", "cannot be committed");
}

}  // namespace afterglow
