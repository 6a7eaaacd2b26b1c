// The long waits now under way, for the watchdog's list: which thread waits, in which function and
// at which line, since when. A record is claimed without a lock; when all are taken the wait still
// happens, unlisted.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ks::gfx::vk {

class WaitRecords {
public:
    static constexpr std::size_t record_count = 64;
    using Clock = std::chrono::steady_clock;

    struct Wait {
        std::uint32_t thread = 0;
        const char* function = nullptr;
        std::uint32_t line = 0;
        Clock::time_point start;
    };

    // The record's index, or -1 when every record is taken. `thread` must not be 0.
    int claim(std::uint32_t thread, const char* function, std::uint32_t line,
              Clock::time_point start);
    void release(int index);

    // The waits listed now (a record being claimed or released may be missed).
    std::vector<Wait> list() const;

private:
    struct Record {
        std::atomic<std::uint32_t> thread{0};
        std::atomic<const char*> function{nullptr};
        std::atomic<std::uint32_t> line{0};
        std::atomic<Clock::rep> start{0};
    };

    std::array<Record, record_count> records_;
};

// A claimed record for as long as the object lives.
class ListedWait {
public:
    ListedWait(WaitRecords& records, const char* function, std::uint32_t line,
               WaitRecords::Clock::time_point start = WaitRecords::Clock::now());
    ~ListedWait();
    ListedWait(const ListedWait&) = delete;
    ListedWait& operator=(const ListedWait&) = delete;

    bool listed() const { return index_ >= 0; }

private:
    WaitRecords& records_;
    int index_;
};

// The calling thread's number in the wait list: never 0.
std::uint32_t current_thread_number();

}  // namespace ks::gfx::vk
