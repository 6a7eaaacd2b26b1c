/*
 * Flattens the listed mods into one list of patches and writes their bytes over an ELF file held
 * in memory. Collecting keeps the order of mods, files and patches, and applying follows it, so
 * where two patches touch the same byte the later one wins. One Patcher handles all the records of
 * a run, and its map of last writers gives both the notes on overrides and the count of bytes. An
 * error ends the run at that record, with the earlier ones already in the buffer.
 */
#include "mods/apply.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/hash.h"
#include "base/text.h"
#include "image/elf.h"

namespace ks::pchtxt {
namespace {

constexpr std::size_t shown_bytes = 16, fingerprint_digits = 16;

// A record of 20 bytes shows its first 16 in hex, followed by ".. (20 bytes)".
std::string shown(ByteView bytes) {
    if (bytes.size() <= shown_bytes)
        return hex(bytes);
    return fmt::format("{}.. ({} bytes)", hex(bytes.first(shown_bytes)), bytes.size());
}

// Refers to the caller's buffer and remembers the addresses of the patches it wrote, so both must
// outlive it and the patches must not move between writes.
class Patcher {
public:
    Patcher(Bytes& file, std::vector<elf::ProgramHeader> segments)
        : file_(file), segments_(std::move(segments)) {}

    // Returns the record's line of the report.
    Result<std::string> write(const CollectedPatch& patch, const LocatedPatchRecord& record) {
        const std::uint64_t offset = KS_TRY(file_offset(record));
        const std::span<std::uint8_t> place(file_.data() + offset, record.bytes.size());
        std::string line = fmt::format("    0x{:08x}  {} -> {}", record.image_offset, shown(place),
                                       shown(record.bytes));
        // The line of the report and this test both read the old bytes, so they have to come
        // before the copy.
        if (std::ranges::equal(place, record.bytes))
            line += "  (unchanged)";
        std::ranges::copy(record.bytes, place.begin());

        std::set<std::string_view> overridden;
        for (std::size_t i = 0; i < place.size(); ++i) {
            // The exchange records the new writer and yields the previous one, null for a byte not
            // written before. Overlaps within one patch are not reported, and the set names an
            // overridden file once however many bytes are affected.
            const CollectedPatch* earlier = std::exchange(last_writers_[offset + i], &patch);
            if (earlier && earlier != &patch)
                overridden.insert(earlier->file);
        }
        if (!overridden.empty())
            line += fmt::format("  (overrides {})", fmt::join(overridden, ", "));
        return line;
    }

    // The map has one entry for each file offset: 4 bytes at 0x10 and 4 at 0x12 count as 6.
    std::size_t bytes_written() const { return last_writers_.size(); }

private:
    Result<std::uint64_t> file_offset(const LocatedPatchRecord& record) const {
        for (const elf::ProgramHeader& segment : segments_) {
            // The slice covers what the file stores, so memory that a segment only reserves cannot
            // be patched.
            const auto stored = ByteView(file_).slice(segment.offset, segment.file_size);
            // With a segment at address 0x1000 and file offset 0x2000, image offset 0x1234 is at
            // distance 0x234 and lands at 0x2234. For an offset below the address the unsigned
            // subtraction wraps to a huge distance, far beyond the stored bytes.
            const std::uint64_t distance = record.image_offset - segment.address;
            if (segment.type == elf::SegmentType::load && stored &&
                stored->holds(distance, record.bytes.size()))
                return segment.offset + distance;
        }
        return fail(
            "{}: image offset 0x{:x} (+{} bytes) is outside the program's code and data in the "
            "file (offset_shift wrong, or the patch is for another program)",
            record.location, record.image_offset, record.bytes.size());
    }

    Bytes& file_;
    std::vector<elf::ProgramHeader> segments_;
    std::unordered_map<std::uint64_t, const CollectedPatch*> last_writers_;  // by file offset
};

}  // namespace

std::vector<LocatedPatchRecord> locate_records(std::vector<PatchRecord> records,
                                               std::string_view file) {
    std::vector<LocatedPatchRecord> located;
    for (PatchRecord& record : records)
        located.push_back({std::move(record.bytes), record.image_offset,
                           fmt::format("{}:{}", file, record.source_number)});
    return located;
}

Result<CollectedPatches> collect_mods(const std::vector<ListedMod>& mods) {
    CollectedPatches collected;
    for (const ListedMod& mod : mods) {
        for (const ListedFile& file : mod.files) {
            // This test comes before the patches are opened, because opening them is what turns a
            // damaged file into an error.
            if (!mod.on || !file.on || !file.skipped.empty())
                continue;
            // The mods are const, so these patches are a copy, and moving their records out leaves
            // the caller's list whole.
            for (ListedPatch& patch : KS_TRY(file.patches)) {
                if (patch.on && !patch.records.empty())
                    collected.push_back({file.name, patch.title,
                                         locate_records(std::move(patch.records), file.name)});
            }
        }
    }
    return collected;
}

Result<CollectedPatches> collect_mods(const Path& mods_folder, const Path& main,
                                      const ModSettings& settings) {
    return collect_mods(KS_TRY(list_mods(mods_folder, main, settings)));
}

std::string fingerprint(const CollectedPatches& patches) {
    std::string writes;
    for (const CollectedPatch& patch : patches) {
        // File names, titles and source numbers are left out, so renaming a patch keeps the
        // fingerprint as long as the order of the writes stays. Bytes 12 34 at 0x1a0 add the line
        // "1a0 1234".
        for (const LocatedPatchRecord& record : patch.records) {
            if (!record.bytes.empty())
                writes += fmt::format("{:x} {}\n", record.image_offset, hex(record.bytes));
        }
    }
    return writes.empty() ? "none" : hex(sha256(bytes_of(writes))).substr(0, fingerprint_digits);
}

Result<std::size_t> apply_mods(Bytes& elf_file, const CollectedPatches& patches,
                               const util::LineSink& say) {
    // The headers are read once, before the first write, so patches cannot change how later
    // records are placed.
    Patcher patcher(elf_file, KS_TRY(elf::read_program_headers(elf_file)));
    for (const CollectedPatch& patch : patches) {
        say(fmt::format("  {}{}{}", patch.file, patch.title.empty() ? "" : ": ", patch.title));
        for (const LocatedPatchRecord& record : patch.records)
            say(KS_TRY(patcher.write(patch, record)));
    }
    return patcher.bytes_written();
}

}  // namespace ks::pchtxt
