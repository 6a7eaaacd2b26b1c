// An ELF file with program headers and DYNAMIC that our own writer never makes: several DYNAMIC
// headers, repeated tags and headers further apart than 56 bytes. What is new goes at the end of
// the file, so the image keeps its place.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/elf_records.h"

namespace ks::test {

struct EditedElf {
    Bytes file;
    std::vector<elf::ProgramHeader> headers;  // the file's own to begin with

    // `elf` is a file of our writer.
    explicit EditedElf(ByteView elf) : file(elf.begin(), elf.end()) {
        const auto header = elf.read<elf::FileHeader>(0).value();
        headers = elf.read_array<elf::ProgramHeader>(header.program_header_offset,
                                                     header.program_header_count)
                      .value();
    }

    elf::ProgramHeader& own_dynamic() {
        return *std::ranges::find(headers, elf::SegmentType::dynamic, &elf::ProgramHeader::type);
    }

    // A header that locates a new DYNAMIC: `before`, the entries of the file's own, then `after`.
    elf::ProgramHeader add_dynamic(std::span<const elf::DynamicEntry> before,
                                   std::span<const elf::DynamicEntry> after = {}) {
        std::vector<elf::DynamicEntry> entries(before.begin(), before.end());
        for (std::uint64_t at = own_dynamic().offset;; at += sizeof(elf::DynamicEntry)) {
            const auto entry = ByteView(file).read<elf::DynamicEntry>(at).value();
            if (entry.tag == elf::Tag::null)
                break;
            entries.push_back(entry);
        }
        entries.insert(entries.end(), after.begin(), after.end());
        entries.push_back({});

        elf::ProgramHeader header = own_dynamic();
        header.offset = append(std::as_bytes(std::span(entries)));
        return header;
    }

    // The file with `headers` at its end, `stride` bytes apart; no fewer than 56.
    Bytes with_headers(std::uint16_t stride = sizeof(elf::ProgramHeader)) {
        Bytes table(headers.size() * stride);
        for (std::size_t i = 0; i < headers.size(); ++i)
            std::memcpy(table.data() + i * stride, &headers[i], sizeof(elf::ProgramHeader));
        auto header = ByteView(file).read<elf::FileHeader>(0).value();
        header.program_header_offset = append(std::as_bytes(std::span(table)));
        header.program_header_size = stride;
        header.program_header_count = static_cast<std::uint16_t>(headers.size());
        std::memcpy(file.data(), &header, sizeof header);
        return file;
    }

private:
    std::uint64_t append(std::span<const std::byte> bytes) {
        file.resize(align_up(file.size(), 8));
        const std::uint64_t offset = file.size();
        for (const std::byte byte : bytes)
            file.push_back(std::to_integer<std::uint8_t>(byte));
        return offset;
    }
};

}  // namespace ks::test
