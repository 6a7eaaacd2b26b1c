// Which pages of a mapping were written since they were last asked about, whether by a store or by
// the system, as in a file read. Linux has had the means since 6.7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks::platform {

// Whole pages.
struct PageRun {
    std::uintptr_t start;
    std::uintptr_t end;

    bool operator==(const PageRun&) const = default;
};

// Watches a range that is reserved or mapped from end to end, for as long as it stays so. All of it
// counts as written at first, and it may take memory 2 MB at a time from then on. False where the
// system cannot watch.
bool watch_writes(std::uintptr_t address, std::size_t size);

// Appends to `written`, by rising address, the written pages among those that hold a byte of the
// range, and counts them as unwritten from now on. False unless the range lies in a watched one;
// the runs appended until then count all the same.
bool take_written_pages(std::uintptr_t address, std::size_t size, std::vector<PageRun>& written);

}  // namespace ks::platform
