// A process beside the test's, for work that another process has left in the user data.
#pragma once

#include <cstdint>

namespace ks::fs {

// A process that does nothing until it is ended.
class OtherProcess {
public:
    OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    ~OtherProcess();

    std::uint64_t id() const { return id_; }

    // Afterwards the number is that of a process that has ended, and of no other on Windows, which
    // gives it to none while a handle of it is open.
    void end();

private:
    std::uint64_t id_ = 0;
    [[maybe_unused]] void* handle_ = nullptr;  // Windows's
    bool ended_ = false;
};

}  // namespace ks::fs
