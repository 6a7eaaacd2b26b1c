// A test of the pipeline cache's read-out under KS_VK_PCSAVE=prep: while the preparation thread
// reads the driver's cache out, another thread keeps making a stage library from the same cache,
// and the longest of its calls before and during the read-out tell whether the read-out holds
// the cache's other users.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ks::gfx::vk {

struct ProbeFigures {
    double longest_before_ms = 0;  // of the first calls
    double longest_during_ms = 0;  // of the calls made while the read-out ran
    std::int64_t during = 0;
};

class ReadOutProbe {
public:
    static constexpr int first_calls = 20;
    // One request of the library; it is destroyed before the call returns.
    using Call = std::function<void()>;

    explicit ReadOutProbe(Call call,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(2));
    ~ReadOutProbe();  // stops it
    ReadOutProbe(const ReadOutProbe&) = delete;
    ReadOutProbe& operator=(const ReadOutProbe&) = delete;

    // False when its first calls took longer than `limit`.
    bool wait_first(std::chrono::milliseconds limit);
    void read_out_began();
    void read_out_ended();
    // Tells it to stop once it made its first calls, and waits up to `limit` for that.
    ProbeFigures stop(std::chrono::milliseconds limit);

private:
    void run();

    const Call call_;
    const std::chrono::milliseconds pause_;
    std::mutex lock_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool reading_ = false;
    bool stop_ = false;
    bool ended_ = false;
    ProbeFigures figures_;
    std::thread thread_;
};

}  // namespace ks::gfx::vk
