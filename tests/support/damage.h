// For fuzzers: reaching deep into a reader by damaging an input that it accepts.
#pragma once

#include "base/bytes.h"

namespace ks::test {

// `edits` is read as a list of bytes to overwrite.
inline Bytes damaged(ByteView sound, ByteView edits) {
    struct [[gnu::packed]] Edit {
        std::uint16_t offset;
        std::uint8_t value;
    };
    Bytes bytes(sound.begin(), sound.end());
    for (std::size_t at = 0; const auto edit = edits.read<Edit>(at); at += sizeof(Edit))
        bytes[edit->offset % bytes.size()] = edit->value;
    return bytes;
}

}  // namespace ks::test
