// KS_IMPORT_WATCH: times every call of one import and speaks up about the frames it slows down.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/guest.h"
#include "diagnostics/time_window.h"

namespace ks::diagnostics {

// The calls of one frame.
class ImportWatch {
public:
    struct Call {
        std::uint64_t frame;
        Milliseconds time;
        std::uint64_t argument;     // x1
        core::GuestAddress text;    // x2, in case it is one
        core::GuestAddress caller;  // the return address
    };

    // Returns the line about the previous frame, if this call begins a new one and that was slow.
    std::string add(const Call& call);

private:
    struct Frame {
        std::uint64_t number = 0;
        std::uint64_t calls = 0;
        Milliseconds total{};
        Call slowest{};
        std::string slowest_text;
        std::vector<core::GuestAddress> callers;
    };

    std::string describe_frame() const;

    Frame frame_;
    std::uint64_t all_calls_ = 0;
};

// Watches the first import whose name contains `part`.
void import_watch_start(std::string_view part, std::uint64_t (*frame_number)());

}  // namespace ks::diagnostics
