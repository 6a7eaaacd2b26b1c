// Files. A path is a mount name, a colon and the path inside the mount: "rom:/data/a.bin".
#pragma once

#include <nn/result.h>
#include <stddef.h>
#include <stdint.h>

namespace nn {

struct ApplicationId {
    uint64_t value;
};

namespace account {
// A declaration is enough, as Uid appears here only by reference. Code that creates one needs
// nn/account.h.
struct Uid;
}

}  // namespace nn

namespace nn::fs {

// Gives the size of the buffer to pass to the MountRom that takes a cache.
Result QueryMountRomCacheSize(size_t* size);
Result MountRom(const char* name);
Result MountRom(const char* name, void* cache, size_t cache_size);
void Unmount(const char* name);

// Changes to save data last only once they are committed, with no file open for writing.
Result EnsureSaveData(const account::Uid& user);
bool IsSaveDataExisting(ApplicationId application, const account::Uid& user);
Result MountSaveData(const char* name, const account::Uid& user);
Result CommitSaveData(const char* name);

// Not interchangeable with OpenDirectoryMode: here a directory is 0 and a file 1, there they are
// the bits 1 and 2.
enum DirectoryEntryType { DirectoryEntryType_Directory, DirectoryEntryType_File };

Result GetEntryType(DirectoryEntryType* type, const char* path);
// OpenMode has no flag for creating, so a new file is made here before OpenFile.
Result CreateFile(const char* path, int64_t size);
Result DeleteFile(const char* path);
Result CreateDirectory(const char* path);
Result DeleteDirectory(const char* path);

// Passed by value, so copies name the same open file: close it through one of them, once.
struct FileHandle {
    void* handle;
};

// Bits to be combined: reading and writing is 1 | 2 = 3.
enum OpenMode { OpenMode_Read = 1, OpenMode_Write = 2, OpenMode_AllowAppend = 4 };
enum WriteOptionFlag { WriteOptionFlag_Flush = 1 };

struct WriteOption {
    int flags;
};

Result OpenFile(FileHandle* file, const char* path, int mode);
void CloseFile(FileHandle file);
// Has no way to report a short read. Where fewer than `size` bytes may be left, use the overload
// with `count`.
Result ReadFile(FileHandle file, int64_t offset, void* buffer, size_t size);
Result ReadFile(size_t* count, FileHandle file, int64_t offset, void* buffer, size_t size);
Result WriteFile(FileHandle file, int64_t offset, const void* data, size_t size,
                 const WriteOption& option);
Result FlushFile(FileHandle file);
Result GetFileSize(int64_t* size, FileHandle file);
Result SetFileSize(FileHandle file, int64_t size);

struct DirectoryHandle {
    void* handle;
};

enum OpenDirectoryMode {
    OpenDirectoryMode_Directory = 1,
    OpenDirectoryMode_File = 2,
    OpenDirectoryMode_All = 3,
};

// With padding an entry takes 784 bytes: 769 for the name, 3 of padding, 4 for the type and 8 for
// the size. An array of 64 is about 49 KB, a lot for a small thread stack.
struct DirectoryEntry {
    char name[769];
    DirectoryEntryType type;
    int64_t size;
};

Result OpenDirectory(DirectoryHandle* directory, const char* path, int mode);
void CloseDirectory(DirectoryHandle directory);
Result GetDirectoryEntryCount(int64_t* count, DirectoryHandle directory);
// `capacity` counts entries, not bytes.
Result ReadDirectory(int64_t* count, DirectoryEntry* entries, DirectoryHandle directory,
                     int64_t capacity);

}  // namespace nn::fs
