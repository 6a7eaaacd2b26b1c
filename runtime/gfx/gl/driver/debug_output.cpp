/*
 * Receives the driver's debug messages through a callback that carries the DebugOutput as its user
 * pointer. Messages may be kept for later questions and, after a filter, logged with the command
 * being run. The kept lists are guarded by one lock.
 */
#include "gfx/gl/driver/debug_output.h"

#include "gfx/common/render_thread.h"

namespace ks::gfx::gl {
namespace {

constexpr std::size_t max_kept = 64;
constexpr std::size_t max_text_length = 231;

}  // namespace

DebugOutput::DebugOutput(const Settings& settings)
    : settings_(settings), log_(settings.gl_debug ? 3000 : 60) {
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous messages arrive inside the call that caused them, so the command named in the
    // log is the right one.
    set_enabled(GL_DEBUG_OUTPUT_SYNCHRONOUS, settings.gl_debug || !settings.shaders.driver_thread);
    if (settings.shaders.first_draw_log)
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    // The driver now holds `this`, so the object must not move before the destructor clears the
    // callback.
    glDebugMessageCallback(nvn_gl_debug_callback, this);
}

DebugOutput::~DebugOutput() { glDebugMessageCallback(nullptr, nullptr); }

void DebugOutput::nvn_gl_debug_callback(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei,
                                        const GLchar* text, const void* self) {
    const auto& output = *static_cast<const DebugOutput*>(self);
    // Keeping comes before the filter, so notifications that are not logged are still kept.
    if (output.settings_.shaders.first_draw_log) {
        output.keep({platform::Clock::now(), id, type, severity,
                     std::string(std::string_view(text).substr(0, max_text_length))});
    }
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION ||
        (type != GL_DEBUG_TYPE_ERROR && !output.settings_.gl_debug))
        return;
    const Opcode command = output.command_;
    output.log_.print("GL debug (type %x id %u) during %s / %s: %s\n", type, id,
                      command != Opcode::nop ? nvn_command_name(command) : "", render_activity(),
                      text);
}

// `kinds_` counts by id and takes no new ids after 64, while `recent_` drops its oldest message to
// hold the last 64.
void DebugOutput::keep(DriverMessage message) const {
    const std::lock_guard hold(lock_);
    const auto kind =
        std::ranges::find(kinds_, message.id, [](const Kind& known) { return known.first.id; });
    if (kind != kinds_.end())
        ++kind->count;
    else if (kinds_.size() < max_kept)
        kinds_.push_back({message, 1});
    if (recent_.size() == max_kept)
        recent_.pop_front();
    recent_.push_back(std::move(message));
}

// The binary search needs `recent_` in order of time. A message stamped exactly `start` is
// included, and the result is a copy, usable without the lock.
std::vector<DriverMessage> DebugOutput::messages_since(platform::Clock::time_point start) const {
    const std::lock_guard hold(lock_);
    return {std::ranges::lower_bound(recent_, start, {}, &DriverMessage::time), recent_.end()};
}

std::string DebugOutput::report() const {
    const std::lock_guard hold(lock_);
    std::string text;
    for (const auto& [first, count] : kinds_) {
        text += core::string_printf("fdlog-id: %u type %x severity %x: %lld messages, first: %s\n",
                                    first.id, first.type, first.severity, count, first.text);
    }
    return text;
}

}  // namespace ks::gfx::gl
