// Code patches, as the readers of text and IPS files give them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ks::pchtxt {

// Patch files count their offsets from the start of the NSO file, whose header precedes the image.
constexpr std::int64_t nso_header_size = 0x100;

struct PatchRecord {
    Bytes bytes;
    std::int64_t image_offset;
    std::uint64_t source_number;  // its line in a text patch, its position in an IPS file; from 1

    bool operator==(const PatchRecord&) const = default;
};

struct Patch {
    std::string title;
    bool enabled = true;  // as the file has it; mods.ini may say otherwise
    std::vector<PatchRecord> records;
};

}  // namespace ks::pchtxt
