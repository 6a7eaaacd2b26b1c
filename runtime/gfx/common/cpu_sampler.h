// Reports which threads used the processor since the last report. Listing the threads is slow, so
// it is done on a thread of its own.
#pragma once

#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/thread.h"

namespace ks::gfx {

class Device;

class CpuSampler {
public:
    explicit CpuSampler(const Device& device) : device_(device) {}

    void request_report();

private:
    std::string report();
    std::string name_of(platform::ThreadId thread) const;

    const Device& device_;
    std::map<platform::ThreadId, platform::Nanoseconds> reported_;
    platform::Thread thread_;  // of the last report
};

}  // namespace ks::gfx
