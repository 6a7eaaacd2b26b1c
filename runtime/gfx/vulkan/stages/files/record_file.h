// Files that are a run of fixed-size records, appended one at a time and never rewritten. A tail
// shorter than a record (a crash during an append) is cut before the next append, so that later
// records stay aligned.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/files.h"

namespace ks::gfx::vk {

// The whole records of `file`; a torn tail is left out.
inline ByteView whole_records(ByteView file, std::size_t record_size) {
    return file.first(file.size() - file.size() % record_size);
}

// Appends one record in one write. False when the file could not be opened or written.
bool append_record_to(const Path& path, ByteView record);

}  // namespace ks::gfx::vk
