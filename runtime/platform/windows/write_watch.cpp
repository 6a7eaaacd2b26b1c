// The system notes the writes into allocations made with MEM_WRITE_WATCH, stores and its own
// writes alike, and GetWriteWatch collects the notes and clears them in one step.
#include "platform/write_watch.h"

#include <algorithm>
#include <mutex>

#include "base/bytes.h"
#include "platform/virtual_memory.h"
#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

PageRun pages_of(std::uintptr_t address, std::size_t size) {
    return {align_down(address, page_size), align_up(address + size, page_size)};
}

void append_page(std::vector<PageRun>& written, std::uintptr_t page) {
    if (!written.empty() && written.back().end == page)
        written.back().end += page_size;
    else
        written.push_back({page, page + page_size});
}

// Collects and clears the system's notes for a range inside one allocation.
bool collect(PageRun range, std::vector<bool>& pages) {
    std::vector<void*> addresses(1024);
    for (std::uintptr_t start = range.start; start < range.end;) {
        ULONG_PTR count = addresses.size();
        ULONG granularity = 0;
        if (GetWriteWatch(WRITE_WATCH_FLAG_RESET, reinterpret_cast<void*>(start), range.end - start,
                          addresses.data(), &count, &granularity) != 0)
            return false;
        for (void* const address : std::span(addresses).first(count))
            pages[(reinterpret_cast<std::uintptr_t>(address) - range.start) / page_size] = true;
        if (count < addresses.size())
            return true;
        start = reinterpret_cast<std::uintptr_t>(addresses.back()) + page_size;
    }
    return true;
}

class Watch {
public:
    bool add(PageRun range) {
        void* first = nullptr;
        ULONG_PTR count = 1;
        ULONG granularity = 0;
        // Fails unless the range lies in one allocation that the system watches.
        if (GetWriteWatch(0, reinterpret_cast<void*>(range.start), range.end - range.start, &first,
                          &count, &granularity) != 0)
            return false;
        const std::lock_guard lock(mutex_);
        // What overlapped it was given back before the range was allocated again.
        std::erase_if(watched_, [&](const Watched& entry) {
            return entry.range.start < range.end && range.start < entry.range.end;
        });
        watched_.push_back({range, std::vector<bool>((range.end - range.start) / page_size, true)});
        return true;
    }

    bool scan(PageRun range, std::vector<PageRun>& written) {
        const std::lock_guard lock(mutex_);
        const auto watched = std::ranges::find_if(watched_, [&](const Watched& entry) {
            return entry.range.start <= range.start && range.start <= range.end &&
                   range.end <= entry.range.end;
        });
        if (watched == watched_.end())
            return false;
        std::vector<bool> pages((range.end - range.start) / page_size);
        const std::size_t first = (range.start - watched->range.start) / page_size;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            pages[page] = watched->unasked[first + page];
            watched->unasked[first + page] = false;
        }
        const bool collected = collect(range, pages);
        for (std::size_t page = 0; page < pages.size(); ++page)
            if (pages[page] || !collected)
                append_page(written, range.start + page * page_size);
        return collected;
    }

private:
    struct Watched {
        PageRun range;
        std::vector<bool> unasked;  // pages that count as written until they are asked about
    };

    std::mutex mutex_;
    std::vector<Watched> watched_;
};

Watch& watch() {
    static Watch& process_watch = *new Watch;  // other threads may scan while the process exits
    return process_watch;
}

}  // namespace

bool watch_writes(std::uintptr_t address, std::size_t size) {
    return watch().add(pages_of(address, size));
}

bool take_written_pages(std::uintptr_t address, std::size_t size, std::vector<PageRun>& written) {
    return watch().scan(pages_of(address, size), written);
}

}  // namespace ks::platform
