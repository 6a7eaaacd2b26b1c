// Every mapping is made with MEM_WRITE_WATCH where the system allows it, since it can watch the
// writes into an allocation only when it was made so.
#include "platform/virtual_memory.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/windows/win32.h"

#include <psapi.h>

namespace ks::platform {
namespace {

constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                       PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                       PAGE_EXECUTE_WRITECOPY;
constexpr DWORD writable_protections =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

DWORD protection_of(Access access) {
    switch (access) {
    case Access::none: return PAGE_NOACCESS;
    case Access::read: return PAGE_READONLY;
    case Access::read_write: return PAGE_READWRITE;
    }
    std::unreachable();
}

Access access_of(const MEMORY_BASIC_INFORMATION& region) {
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
        return Access::none;
    if (region.Protect & writable_protections)
        return Access::read_write;
    return region.Protect & readable_protections ? Access::read : Access::none;
}

std::optional<MEMORY_BASIC_INFORMATION> query(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) != sizeof region)
        return std::nullopt;
    return region;
}

std::uintptr_t end_of(const MEMORY_BASIC_INFORMATION& region) {
    return reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
}

// A system that refuses to watch an allocation's writes still gets the allocation, unwatched: its
// users compare contents where watch_writes fails.
Result<std::uintptr_t> place(std::uintptr_t address, std::size_t size, Access access) {
    const DWORD kind = MEM_RESERVE | (access == Access::none ? 0 : MEM_COMMIT);
    void* const wanted = reinterpret_cast<void*>(address);
    void* start = VirtualAlloc(wanted, size, kind | MEM_WRITE_WATCH, protection_of(access));
    if (!start)
        start = VirtualAlloc(wanted, size, kind, protection_of(access));
    if (!start)
        return windows::windows_failure();
    return reinterpret_cast<std::uintptr_t>(start);
}

}  // namespace

Mapping::~Mapping() {
    if (size_ != 0)
        VirtualFree(data(), 0, MEM_RELEASE);
}

Result<Mapping> Mapping::reserve(std::size_t size) {
    return Mapping(KS_TRY(place(0, size, Access::none)), size);
}

Result<Mapping> Mapping::allocate(std::size_t size) {
    return Mapping(KS_TRY(place(0, size, Access::read_write)), size);
}

Result<Mapping> Mapping::allocate_at(std::uintptr_t address, std::size_t size) {
    Mapping mapping(KS_TRY(place(address, size, Access::read_write)), size);
    if (mapping.address() != address)  // the system rounds down to its allocation granularity
        return fail("{:#x} is not where the system can place an allocation", address);
    return mapping;
}

// Reserved pages are committed to be given access; VirtualProtect takes committed pages only, and
// only within one allocation, so the range goes region by region.
Result<> protect(std::uintptr_t address, std::size_t size, Access access) {
    if (size == 0)
        return {};
    const std::uintptr_t end = align_up(address + size, page_size);
    for (std::uintptr_t at = align_down(address, page_size); at < end;) {
        const auto region = query(at);
        if (!region || region->State == MEM_FREE)
            return windows::windows_failure(ERROR_INVALID_ADDRESS);
        const std::size_t length = std::min(end_of(*region), end) - at;
        auto* const start = reinterpret_cast<void*>(at);
        DWORD former = 0;
        if (region->State == MEM_RESERVE && access != Access::none) {
            if (!VirtualAlloc(start, length, MEM_COMMIT, protection_of(access)))
                return windows::windows_failure();
        } else if (region->State == MEM_COMMIT &&
                   !VirtualProtect(start, length, protection_of(access), &former)) {
            return windows::windows_failure();
        }
        at += length;
    }
    return {};
}

bool is_readable(std::uintptr_t address, std::size_t size) {
    const std::uintptr_t end = address + size;
    if (address < page_size || end < address)
        return false;
    for (std::uintptr_t at = address; at < end;) {
        const auto region = query(at);
        if (!region || access_of(*region) == Access::none)
            return false;
        at = end_of(*region);
    }
    return true;
}

bool is_readable_run(std::uintptr_t address, std::size_t size) {
    const std::uintptr_t end = address + size;
    if (address < page_size || end < address)
        return false;
    const auto region = query(address);
    return region && access_of(*region) != Access::none && end <= end_of(*region);
}

// The system copies within this process and answers a fault with an error. Wine copies from
// reserved pages all the same, so they are looked for first.
bool copy_readable(std::uintptr_t address, std::span<std::uint8_t> out) {
    if (out.empty())
        return true;
    SIZE_T copied = 0;
    return is_readable(address, out.size()) &&
           ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(address), out.data(),
                             out.size(), &copied) &&
           copied == out.size();
}

std::optional<std::vector<bool>> resident_pages(std::uintptr_t address, std::size_t size) {
    const std::uintptr_t start = align_down(address, page_size);
    const std::size_t pages = (size + page_size - 1) / page_size;
    for (std::uintptr_t at = start; at < start + pages * page_size;) {
        const auto region = query(at);
        if (!region || region->State == MEM_FREE)
            return std::nullopt;
        at = end_of(*region);
    }
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> entries(pages);
    for (std::size_t i = 0; i < pages; ++i)
        entries[i].VirtualAddress = reinterpret_cast<void*>(start + i * page_size);
    if (!QueryWorkingSetEx(GetCurrentProcess(), entries.data(),
                           static_cast<DWORD>(entries.size() * sizeof entries[0])))
        return std::nullopt;
    std::vector<bool> resident(pages);
    for (std::size_t i = 0; i < pages; ++i)
        resident[i] = entries[i].VirtualAttributes.Valid != 0;
    return resident;
}

std::vector<Region> mapped_regions() {
    std::vector<Region> regions;
    std::uintptr_t at = 0;
    while (const auto region = query(at)) {
        const std::uintptr_t end = end_of(*region);
        if (region->State != MEM_FREE)
            regions.push_back({reinterpret_cast<std::uintptr_t>(region->BaseAddress), end,
                               access_of(*region), region->Type == MEM_IMAGE});
        if (end <= at)
            break;
        at = end;
    }
    return regions;
}

std::optional<Region> region_of(std::uintptr_t address) {
    const auto region = query(address);
    if (!region || region->State == MEM_FREE)
        return std::nullopt;
    return Region{reinterpret_cast<std::uintptr_t>(region->BaseAddress), end_of(*region),
                  access_of(*region), region->Type == MEM_IMAGE};
}

}  // namespace ks::platform
