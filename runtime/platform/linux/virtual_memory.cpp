/*
 * Maps, protects and inspects the memory of this process. A Mapping owns pages obtained from mmap
 * and unmaps them when destroyed. The probes let the kernel touch a doubtful address, so a bad one
 * comes back as an error and not as a signal. The list of regions is parsed from /proc/self/maps,
 * a text snapshot that later mappings can outdate.
 */
#include "platform/virtual_memory.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "base/bytes.h"

namespace ks::platform {
namespace {

int protection_bits(Access access) {
    switch (access) {
    case Access::none: return PROT_NONE;
    case Access::read: return PROT_READ;
    case Access::read_write: return PROT_READ | PROT_WRITE;
    }
    std::unreachable();
}

Result<std::uintptr_t> map(std::uintptr_t address, std::size_t size, Access access, int flags) {
    // Address 0 leaves the choice of place to the kernel. MAP_NORESERVE asks for no swap space in
    // advance, so a large range costs little until its pages are touched.
    void* start = mmap(reinterpret_cast<void*>(address), size, protection_bits(access),
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | flags, -1, 0);
    if (start == MAP_FAILED)
        return system_failure();
    return reinterpret_cast<std::uintptr_t>(start);
}

// The kernel reads the signal set before it looks at the request, so an invalid request changes
// nothing and tells by its error whether the set could be read.
bool is_page_readable(std::uintptr_t page) {
    constexpr long invalid_request = -1;
    constexpr long signal_set_size = 8;
    const int saved_errno = errno;
    // The page is passed as the signal set. EINVAL means the set was read and the request then
    // refused; an unreadable page gives EFAULT instead. The caller's errno is put back either way.
    syscall(SYS_rt_sigprocmask, invalid_request, page, nullptr, signal_set_size);
    return std::exchange(errno, saved_errno) == EINVAL;
}

}  // namespace

Mapping::~Mapping() {
    if (size_ != 0)
        munmap(data(), size_);
}

// The pages allow no access, so this holds address space until protect() opens parts of it.
Result<Mapping> Mapping::reserve(std::size_t size) {
    return Mapping(KS_TRY(map(0, size, Access::none, 0)), size);
}

Result<Mapping> Mapping::allocate(std::size_t size) {
    return Mapping(KS_TRY(map(0, size, Access::read_write, 0)), size);
}

Result<Mapping> Mapping::allocate_at(std::uintptr_t address, std::size_t size) {
    // The flag makes the kernel refuse a range that is already in use, where MAP_FIXED would
    // replace it. Owning the result at once means that one in the wrong place is unmapped on the
    // early return.
    Mapping mapping(KS_TRY(map(address, size, Access::read_write, MAP_FIXED_NOREPLACE)), size);
    if (mapping.address() != address)  // kernels before 4.17 take the address as a hint
        return system_failure(EEXIST);
    return mapping;
}

Result<> protect(std::uintptr_t address, std::size_t size, Access access) {
    if (size == 0)
        return {};
    // mprotect needs a start on a page boundary and works on whole pages, so neighbours on the
    // same pages change too. With 4 KiB pages, 0x100 bytes at 0x1234 become 0x334 bytes from
    // 0x1000.
    const std::uintptr_t start = align_down(address, page_size);
    if (mprotect(reinterpret_cast<void*>(start), address + size - start, protection_bits(access)))
        return system_failure();
    return {};
}

bool is_readable(std::uintptr_t address, std::size_t size) {
    const std::uintptr_t end = address + size;
    // Refuses the lowest page, where null pointers with small offsets land, and ranges that wrap
    // around the address space.
    if (address < page_size || end < address)
        return false;
    // Protection is set per page, so one probe at the start of a page speaks for the whole of it.
    for (std::uintptr_t page = align_down(address, page_size); page < end; page += page_size) {
        if (!is_page_readable(page))
            return false;
    }
    return true;
}

bool is_readable_run(std::uintptr_t address, std::size_t size) {
    return is_readable(address, size);
}

bool copy_readable(std::uintptr_t address, std::span<std::uint8_t> out) {
    if (out.empty())
        return true;
    // The kernel copies within this process and answers a fault with an error, not a signal.
    const iovec local{.iov_base = out.data(), .iov_len = out.size()};
    const iovec remote{.iov_base = reinterpret_cast<void*>(address), .iov_len = out.size()};
    // A partial copy counts as a failure, though the front of `out` may have been written by then.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(out.size());
}

std::optional<std::vector<bool>> resident_pages(std::uintptr_t address, std::size_t size) {
    // Rounded up, as mincore writes one byte for a page begun: 5000 bytes take two pages of 4 KiB.
    // It rejects an address that is not on a page boundary, which gives no result.
    const std::size_t pages = (size + page_size - 1) / page_size;
    std::vector<unsigned char> flags(pages);
    if (mincore(reinterpret_cast<void*>(address), size, flags.data()) != 0)
        return std::nullopt;
    std::vector<bool> resident(pages);
    // Only the lowest bit tells of residency; the others carry no promise.
    for (std::size_t i = 0; i < pages; ++i)
        resident[i] = (flags[i] & 1) != 0;
    return resident;
}

std::vector<Region> mapped_regions() {
    struct Line {
        Region region;
        std::string path;
    };
    std::vector<Line> lines;
    std::set<std::string> executable;  // files with code mapped: programs and libraries
    std::ifstream maps("/proc/self/maps");
    for (std::string text; std::getline(maps, text);) {
        Line line{};
        char read = 0;
        char write = 0;
        char execute = 0;
        int path_at = 0;
        // Five values are the two addresses and the r, w and x letters. %n stores where the path
        // begins but does not count as a value, so a line without a path still passes.
        if (std::sscanf(text.c_str(), "%" SCNxPTR "-%" SCNxPTR " %c%c%c%*c %*x %*x:%*x %*u %n",
                        &line.region.start, &line.region.end, &read, &write, &execute,
                        &path_at) < 5)
            continue;
        if (read == 'r')
            line.region.access = write == 'w' ? Access::read_write : Access::read;
        // Names such as [heap] do not begin with a slash and leave the path empty.
        if (path_at > 0 && static_cast<std::size_t>(path_at) < text.size() && text[path_at] == '/')
            line.path = text.substr(path_at);
        if (execute == 'x' && !line.path.empty())
            executable.insert(line.path);
        lines.push_back(std::move(line));
    }
    std::vector<Region> regions;
    regions.reserve(lines.size());
    // A second pass is needed because a library's read-only part may be listed before its code.
    // Its data is marked as image as well, since the path is what counts.
    for (Line& line : lines) {
        line.region.image = !line.path.empty() && executable.contains(line.path);
        regions.push_back(line.region);
    }
    return regions;
}

// Reads the whole map anew on each call. The end of a region is exclusive, so an address on a
// shared border belongs to the upper one.
std::optional<Region> region_of(std::uintptr_t address) {
    for (const Region& region : mapped_regions()) {
        if (region.start <= address && address < region.end)
            return region;
    }
    return std::nullopt;
}

}  // namespace ks::platform
