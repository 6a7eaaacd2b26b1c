// nn::util's binary files, which the game loads into memory and uses in place.
#include "core/trace.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

using core::guest_address;
using core::guest_pointer;

// Laid directly over the file's bytes in guest memory, so the order and width of the fields are
// fixed. `this` is the file's start, from which the offsets count.
struct FileHeader {
    static constexpr std::uint16_t relocated = 1;

    std::uint8_t signature_and_version[14];
    std::uint8_t alignment_shift;
    std::uint8_t address_size;
    std::uint32_t name_offset;
    std::uint16_t flags;
    std::uint16_t first_block;  // these offsets are 0 for what the file does not have
    std::uint32_t relocation_table;
    std::uint32_t file_size;

    // A file at 0x8000 gives 0x8040 for offset 0x40, but 0 for offset 0, so that a missing part is
    // null and not the file's own start.
    GuestAddress at(std::uint32_t offset) const {
        return offset != 0 ? guest_address(this) + offset : 0;
    }
};
static_assert(sizeof(FileHeader) == 32);

struct BlockHeader {
    std::uint32_t signature;
    std::uint32_t next_block;
    std::uint32_t size;
};

// Followed by its sections, and those by all their entries.
struct RelocationTable {
    std::uint32_t signature;
    std::uint32_t position;  // in the file
    std::uint32_t section_count;
    std::uint32_t padding;
};

// Names a run of entries in the array that all sections share: entry_count of them, beginning at
// first_entry.
struct Section {
    GuestAddress base;  // 0: the file's start
    std::uint32_t position;
    std::uint32_t size;
    std::uint32_t first_entry;
    std::uint32_t entry_count;
};

// An array of structures, each some pointers and then some other 64-bit words.
struct Entry {
    std::uint32_t position;
    std::uint16_t structure_count;
    std::uint8_t pointer_count;
    std::uint8_t gap_count;
};

// Turns the entry's offsets into addresses, and counts them. Null stays null.
std::uint64_t rebase(GuestAddress file, const Entry& entry, GuestAddress base) {
    std::uint64_t rebased = 0;
    auto* words = guest_pointer<std::uint64_t>(file + entry.position);
    for (unsigned structure = 0; structure < entry.structure_count; ++structure) {
        // With 2 structures of 2 pointers and 1 gap word at position 0x100, the words at 0x100,
        // 0x108, 0x118 and 0x120 are rebased, and those at 0x110 and 0x128 are stepped over.
        for (std::uint64_t& word : std::span(words, entry.pointer_count)) {
            if (word != 0) {
                // The address replaces the offset in place, so a table may go through relocate
                // only once: a second pass would add the base again.
                word += base;
                ++rebased;
            }
        }
        words += entry.pointer_count + entry.gap_count;
    }
    return rebased;
}

void relocate(const RelocationTable& table) {
    // The guest passes only the table, so the file's start is found by going back from it. A table
    // at 0x9200 with position 0x1200 belongs to a file at 0x8000.
    const GuestAddress file = guest_address(&table) - table.position;
    const std::span sections(reinterpret_cast<const Section*>(&table + 1), table.section_count);
    // The entries begin where the last section ends, so this depends on section_count being right.
    const auto* entries = reinterpret_cast<const Entry*>(sections.data() + sections.size());

    std::uint64_t rebased = 0;
    for (const Section& section : sections) {
        // Entry positions count from the file's start in every section. Only the base that is
        // added to the stored offsets differs: the section's own, or the file's start where that
        // is 0.
        for (const Entry& entry : std::span(entries + section.first_entry, section.entry_count))
            rebased += rebase(file, entry, section.base != 0 ? section.base : file);
    }
    // Set once all words are rebased. This is the bit that is_relocated reports, and the other
    // flags are kept.
    guest_pointer<FileHeader>(file)->flags |= FileHeader::relocated;
    core::trace_printf("     util relocate file %llx: %u sections, %llu pointers rebased\n", file,
                       table.section_count, rebased);
}

std::uint64_t alignment(const FileHeader& header) {
    // The remainder is taken before the shift and keeps it below 64, since shifting by the full
    // width is undefined. A shift of 12 gives 4096, and 64 gives 1.
    return std::uint64_t{1} << header.alignment_shift % 64;
}

std::uint32_t file_size(const FileHeader& header) { return header.file_size; }

bool is_relocated(const FileHeader& header) { return header.flags & FileHeader::relocated; }

GuestAddress first_block(const FileHeader& header) { return header.at(header.first_block); }

GuestAddress relocation_table(const FileHeader& header) {
    return header.at(header.relocation_table);
}

std::uint32_t block_size(const BlockHeader& header) { return header.size; }

constexpr host_handler_entry handlers[] = {
    {"nn::util::BinaryFileHeader::GetAlignment", handler<alignment>},
    {"nn::util::BinaryFileHeader::GetFileSize", handler<file_size>},
    {"nn::util::BinaryFileHeader::IsRelocated", handler<is_relocated>},
    {"nn::util::BinaryFileHeader::GetFirstBlock", handler<first_block>},
    {"nn::util::BinaryFileHeader::GetRelocationTable", handler<relocation_table>},
    {"nn::util::BinaryBlockHeader::GetBlockSize", handler<block_size>},
    {"nn::util::RelocationTable::Relocate", handler<relocate>},
    {"nn::util::ReferSymbol", does_nothing},
};

}  // namespace

core::HandlerTable binary_file_handlers() { return handlers; }

}  // namespace ks::app
