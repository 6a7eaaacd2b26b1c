// userfaultfd's asynchronous write protection lets the kernel note a write and carry on, and the
// PAGEMAP_SCAN request collects the notes and protects the pages again in one step.
#include "platform/write_watch.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/files.h"
#include "platform/virtual_memory.h"

namespace ks::platform {
namespace {

// The kernel's interface, which older system headers lack.
constexpr std::uint64_t feature_wp_unpopulated = 1 << 13;
constexpr std::uint64_t feature_wp_async = 1 << 15;
constexpr std::uint64_t scan_protects_matches = 1 << 0;
constexpr std::uint64_t scan_fails_unless_watched = 1 << 1;
constexpr std::uint64_t page_is_written = 1 << 1;

struct ScannedRun {
    std::uint64_t start, end, categories;
};

struct ScanRequest {
    std::uint64_t size = sizeof(ScanRequest);
    std::uint64_t flags = scan_protects_matches | scan_fails_unless_watched;
    std::uint64_t start = 0, end = 0, walk_end = 0;
    ScannedRun* runs = nullptr;
    std::uint64_t run_capacity = 0, max_pages = 0;
    std::uint64_t inverted = 0, required = page_is_written, any_of = 0, reported = page_is_written;
};
constexpr unsigned long pagemap_scan = _IOWR('f', 16, ScanRequest);

PageRun pages_of(std::uintptr_t address, std::size_t size) {
    return {align_down(address, page_size), align_up(address + size, page_size)};
}

class Watch {
public:
    Watch() {
        uffdio_api api{.api = UFFD_API, .features = feature_wp_async | feature_wp_unpopulated};
        usable_ = pagemap_.descriptor() >= 0 && ioctl(faults_.descriptor(), UFFDIO_API, &api) == 0;
    }

    bool add(PageRun range) {
        uffdio_register request{.range = {range.start, range.end - range.start},
                                .mode = UFFDIO_REGISTER_MODE_WP};
        if (!usable_ || ioctl(faults_.descriptor(), UFFDIO_REGISTER, &request) != 0)
            return false;
        // A scan passes a clean huge page in one step instead of 512. A write splits the page, so
        // writes are still told apart by 4 KB. A kernel that declines only scans more slowly.
        madvise(reinterpret_cast<void*>(range.start), range.end - range.start, MADV_HUGEPAGE);
        const std::lock_guard lock(mutex_);
        watched_.push_back(range);
        return true;
    }

    bool scan(PageRun range, std::vector<PageRun>& written) const {
        if (!covers(range))
            return false;
        ScannedRun runs[256];
        while (range.start < range.end) {
            ScanRequest request{.start = range.start,
                                .end = range.end,
                                .runs = runs,
                                .run_capacity = std::size(runs)};
            const int count = ioctl(pagemap_.descriptor(), pagemap_scan, &request);
            if (count < 0) {
                written.push_back(range);  // it may have protected some pages before it failed
                return false;
            }
            for (const ScannedRun& run : std::span(runs, count))
                written.push_back({run.start, run.end});
            range.start = request.walk_end;
        }
        return true;
    }

private:
    // The kernel cannot be left to say: it scans a hole in the address space as unwritten.
    bool covers(PageRun range) const {
        const std::lock_guard lock(mutex_);
        return std::ranges::any_of(watched_, [&](PageRun watched) {
            return watched.start <= range.start && range.start <= range.end &&
                   range.end <= watched.end;
        });
    }

    const File faults_{static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY))};
    const File pagemap_{open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)};
    bool usable_ = false;
    mutable std::mutex mutex_;
    std::vector<PageRun> watched_;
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
