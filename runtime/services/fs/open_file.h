// A file that the game has opened. Every access names its offset, so threads share one freely.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/files.h"
#include "services/fs/results.h"

namespace ks::fs {

// Reading is always allowed.
enum OpenMode : int { mode_read = 1, mode_write = 2, mode_append = 4 };

// Bytes that the game reads in place of the file's own.
struct ReadPatch {
    std::uint64_t offset;
    Bytes bytes;
};

class OpenFile {
public:
    OpenFile(File file, int mode, std::vector<ReadPatch> patches = {})
        : file_(std::move(file)), mode_(mode), patches_(std::move(patches)) {}

    // Fills `buffer` unless the file ends first, and returns how many bytes it read.
    Outcome<std::size_t> read(std::int64_t offset, std::span<std::uint8_t> buffer) const;

    Outcome<std::uint64_t> size() const { return on_host(file_.size()); }
    Outcome<> write(std::int64_t offset, ByteView bytes);
    Outcome<> resize(std::int64_t size);
    Outcome<> flush();

private:
    File file_;
    int mode_;
    std::vector<ReadPatch> patches_;
};

}  // namespace ks::fs
