// Prints the romfs, and counts its own runs in the save data.
#include <nn/account.h>
#include <nn/fs.h>
#include <stdio.h>

using namespace nn::fs;

namespace {

// Reports a failure and goes on, so it shows up as an extra line of output.
void must(nn::Result result) {
    if (result.IsFailure())
        printf("failed with %u\n", result.value);
}

void print_file(const char* path) {
    FileHandle file;
    char text[32] = {};
    size_t count;
    must(OpenFile(&file, path, OpenMode_Read));
    // Reading at most 31 bytes leaves the last of the zeroed 32 as the terminator.
    must(ReadFile(&count, file, 0, text, sizeof text - 1));
    CloseFile(file);
    printf("%s holds %s\n", path, text);
}

void print_directory(const char* path) {
    DirectoryHandle directory;
    DirectoryEntry entries[8];
    int64_t count, total;
    must(OpenDirectory(&directory, path, OpenDirectoryMode_All));
    must(GetDirectoryEntryCount(&total, directory));
    must(ReadDirectory(&count, entries, directory, total));
    CloseDirectory(directory);
    for (int i = 0; i < count; ++i)
        printf("%s type %d size %ld\n", entries[i].name, entries[i].type, entries[i].size);
}

// The first run finds no file and creates one of four bytes, which must read as 0 to print "run
// 1"; a later run reads the committed count and adds one.
void count_run() {
    const char* const path = "save:/slot/runs";
    if (DirectoryEntryType type; GetEntryType(&type, path).IsFailure()) {
        must(CreateDirectory("save:/slot"));
        must(CreateFile(path, sizeof(int)));
    }
    FileHandle file;
    int runs;
    must(OpenFile(&file, path, OpenMode_Read | OpenMode_Write));
    must(ReadFile(file, 0, &runs, sizeof runs));
    printf("run %d\n", ++runs);
    must(WriteFile(file, 0, &runs, sizeof runs, {WriteOptionFlag_Flush}));
    CloseFile(file);
    must(CommitSaveData("save"));

    // Never committed.
    must(DeleteFile(path));
    // Neither deletion may outlive the run: if they reached the stored save, the next run would
    // start again at 1.
    must(DeleteDirectory("save:/slot"));
}

}  // namespace

extern "C" void nnMain() {
    must(MountRom("rom"));
    print_file("rom:/data/title");
    print_file("rom:/data/level");
    print_directory("rom:/data");

    const nn::account::Uid user{};
    // Asked before EnsureSaveData, which creates the save and would make the answer "exists" even
    // in the first run.
    printf("save data %s\n", IsSaveDataExisting({}, user) ? "exists" : "is new");
    must(EnsureSaveData(user));
    must(MountSaveData("save", user));
    count_run();
}
