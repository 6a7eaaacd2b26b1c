/*
 * Reads and changes an opened file at offsets that the caller gives, with no position kept between
 * calls. A read takes the file's bytes and lays the patches over them, while the file itself keeps
 * its own. Writing and resizing are refused without the write mode.
 */
#include "services/fs/open_file.h"

#include <algorithm>

#include "platform/file_system.h"

namespace ks::fs {
namespace {

// The renderer guards some pages of guest memory and serves the faults on them. The system raises
// no fault there but fails the call, which is then repeated through memory of our own.
Result<std::size_t> read_through_copy(const File& file, std::uint64_t offset,
                                      std::span<std::uint8_t> buffer) {
    constexpr std::size_t piece_size = 1 << 20;
    Bytes piece(piece_size);
    for (std::size_t done = 0;;) {
        // A buffer of exactly 2 MiB takes a third round that asks for 0 bytes, and its short count
        // ends the loop.
        const std::size_t wanted = std::min(piece_size, buffer.size() - done);
        const std::size_t count = KS_TRY(file.read_at(offset + done, {piece.data(), wanted}));
        std::copy_n(piece.begin(), count, buffer.begin() + done);
        done += count;
        if (count < piece_size)
            return done;
    }
}

void apply(const ReadPatch& patch, std::uint64_t offset, std::span<std::uint8_t> received) {
    const std::uint64_t start = std::max(offset, patch.offset);
    const std::uint64_t end = std::min(offset + received.size(), patch.offset + patch.bytes.size());
    // A read of 50 bytes at 100 and a patch of 20 at 140 share 140 to 150: ten bytes go to
    // received[40].
    if (start < end)
        std::memcpy(&received[start - offset], &patch.bytes[start - patch.offset], end - start);
}

}  // namespace

Outcome<std::size_t> OpenFile::read(std::int64_t offset, std::span<std::uint8_t> buffer) const {
    Result<std::size_t> count = file_.read_at(offset, buffer);
    // Any failure is tried again this way; a lasting one is returned from the second attempt.
    if (!count)
        count = read_through_copy(file_, offset, buffer);
    // Cut to what was read, so that no patch reaches past the file's end.
    const std::span received = buffer.first(FS_TRY(on_host(count)));
    for (const ReadPatch& patch : patches_)
        apply(patch, offset, received);
    return received.size();
}

Outcome<> OpenFile::write(std::int64_t offset, ByteView bytes) {
    if (!(mode_ & mode_write))
        return write_not_allowed;
    // In a file of 100 bytes, 10 bytes at 90 fit, but 11 need the append mode.
    if (!(mode_ & mode_append) && offset + bytes.size() > FS_TRY(size()))
        return append_not_allowed;
    return on_host(platform::write_at(file_, offset, bytes));
}

Outcome<> OpenFile::resize(std::int64_t size) {
    if (!(mode_ & mode_write))
        return write_not_allowed;
    return on_host(platform::resize(file_, size));
}

Outcome<> OpenFile::flush() { return mode_ & mode_write ? on_host(file_.sync()) : Outcome<>(); }

}  // namespace ks::fs
