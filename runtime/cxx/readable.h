// Whether guest data that may be damaged or foreign can be read without a fault. The unwinder asks
// this all the time, so two kinds of memory are answered without a system call: what stays for
// good, and managed regions, for which each thread remembers its last answers.
#pragma once

#include <cstdint>
#include <string>

#include "core/guest.h"

namespace ks::cxx {

bool nncxxrt_is_readable(core::GuestAddress address, std::uint64_t size);

inline bool nncxxrt_is_readable(const void* data, std::uint64_t size) {
    return nncxxrt_is_readable(core::guest_address(data), size);
}

// Memory that stays readable, such as an image: the parts of the range that are readable now. A
// change of any of its pages (see below) makes the region that holds them be asked of the system
// again. This asks the system for every mapping, which is slow.
void nncxxrt_add_permanent_region(core::GuestAddress base, std::uint64_t size);

// Memory whose every change is announced. Regions past the 64th of either kind are ignored.
void nncxxrt_add_managed_region(core::GuestAddress base, std::uint64_t size);

// To be called both before and after pages are protected or released. A size of 0 stands for the
// managed region that begins at `start`.
void nncxxrt_note_memory_change(core::GuestAddress start, std::uint64_t size);

// Makes those two calls, around its own lifetime.
class MemoryChange {
public:
    MemoryChange(core::GuestAddress start, std::uint64_t size) : start_(start), size_(size) {
        nncxxrt_note_memory_change(start_, size_);
    }
    MemoryChange(const MemoryChange&) = delete;
    ~MemoryChange() { nncxxrt_note_memory_change(start_, size_); }

private:
    core::GuestAddress start_;
    std::uint64_t size_;
};

struct ReadableSettings {
    bool no_cache = false;    // every check asks the system
    bool forget_all = false;  // any change makes every thread forget its answers
};

const ReadableSettings& readable_settings();

struct ReadableCounts {
    std::int64_t from_system;
    std::int64_t from_record;
    std::int64_t from_older_record;
};

ReadableCounts readable_counts();
std::string nncxxrt_readable_stats();

}  // namespace ks::cxx
