// Address space by the page: reserving, committing, protecting, and asking what is there. All of
// it is private anonymous memory that reads as zero at first and costs nothing until touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"

namespace ks::platform {

constexpr std::size_t page_size = 4096;

enum class Access { none, read, read_write };

// A range of address space, given back with the object.
class Mapping {
public:
    Mapping() = default;
    Mapping(Mapping&& other) noexcept
        : address_(std::exchange(other.address_, 0)), size_(std::exchange(other.size_, 0)) {}
    Mapping& operator=(Mapping other) noexcept {
        std::swap(address_, other.address_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~Mapping();

    // Inaccessible until parts of it are committed.
    static Result<Mapping> reserve(std::size_t size);

    // Reserved and committed: readable and writable.
    static Result<Mapping> allocate(std::size_t size);

    // The same at exactly `address`; fails if anything lies in the range already.
    static Result<Mapping> allocate_at(std::uintptr_t address, std::size_t size);

    std::uintptr_t address() const { return address_; }
    std::uint8_t* data() const { return reinterpret_cast<std::uint8_t*>(address_); }
    std::size_t size() const { return size_; }

    // Leaves the range mapped until the process ends and returns its address.
    std::uintptr_t keep() {
        size_ = 0;
        return std::exchange(address_, 0);
    }

private:
    Mapping(std::uintptr_t address, std::size_t size) : address_(address), size_(size) {}

    std::uintptr_t address_ = 0;
    std::size_t size_ = 0;
};

// Sets the access of every page that holds a byte of the range.
Result<> protect(std::uintptr_t address, std::size_t size, Access access);

// Makes reserved pages readable and writable.
inline Result<> commit(std::uintptr_t address, std::size_t size) {
    return protect(address, size, Access::read_write);
}

// Whether every byte of the range can be read without a fault. It costs one system call a page
// and may be asked inside a fault handler.
bool is_readable(std::uintptr_t address, std::size_t size);

// Whether the range is readable and lies within the one run of pages of equal attributes that
// holds its start, as a reader of data that may be damaged asks: a range that reaches into the next
// run is not, even where that run is readable. It costs one system call on Windows. Linux tells a
// page's attributes only through the whole map of the process, too slow for the question's many
// askers, so there it is is_readable.
bool is_readable_run(std::uintptr_t address, std::size_t size);

// Copies `out.size()` bytes from `address`; false, with nothing promised of `out`, where a byte
// cannot be read (the range may be unmapped by another thread at any moment).
bool copy_readable(std::uintptr_t address, std::span<std::uint8_t> out);

// For each page of the range (page-aligned at its start), whether it is in memory now; pages
// never touched are not. Nothing when part of the range is not mapped.
std::optional<std::vector<bool>> resident_pages(std::uintptr_t address, std::size_t size);

// A run of pages with the same access.
struct Region {
    std::uintptr_t start;
    std::uintptr_t end;
    Access access;
    bool image = false;  // of a program or library file that has code mapped
};

// Everything that is mapped or reserved, by rising address. These two are slow.
std::vector<Region> mapped_regions();
std::optional<Region> region_of(std::uintptr_t address);

}  // namespace ks::platform
