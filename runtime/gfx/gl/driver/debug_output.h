// The driver's own messages: errors are printed with what the render thread was doing, and with
// KS_FDLOG all are kept for the report of slow draws.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "gfx/common/limited_log.h"
#include "gfx/gl/driver/api.h"
#include "gfx/gl/settings.h"
#include "gfx/model/opcodes.h"
#include "platform/clock.h"

namespace ks::gfx::gl {

struct DriverMessage {
    platform::Clock::time_point time;
    GLuint id;
    GLenum type;
    GLenum severity;
    std::string text;
};

class DebugOutput {
public:
    explicit DebugOutput(const Settings& settings);
    DebugOutput(const DebugOutput&) = delete;
    ~DebugOutput();

    // The command that is being replayed; nop between batches.
    void note_command(Opcode opcode) { command_.store(opcode, std::memory_order_relaxed); }

    std::vector<DriverMessage> messages_since(platform::Clock::time_point start) const;
    std::string report() const;

private:
    struct Kind {
        DriverMessage first;
        std::int64_t count;
    };

    static void nvn_gl_debug_callback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                      GLsizei length, const GLchar* text, const void* self);
    void keep(DriverMessage message) const;

    const Settings& settings_;
    std::atomic<Opcode> command_ = Opcode::nop;

    // The driver may call from a thread of its own.
    mutable LimitedLog log_;
    mutable std::mutex lock_;
    mutable std::deque<DriverMessage> recent_;
    mutable std::vector<Kind> kinds_;
};

}  // namespace ks::gfx::gl
