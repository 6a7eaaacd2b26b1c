#include "core/trace.h"

#include <atomic>
#include <cstdio>

namespace ks::core {
namespace {

// A thread's console output between stdout_buffer_begin and stdout_buffer_end.
class ConsoleBlock {
public:
    void begin() { ++depth_; }

    void end() {
        if (depth_ > 0 && --depth_ == 0)
            flush();
    }

    void write(std::string_view text) {
        if (held_.size() + text.size() > capacity)
            flush();
        if (depth_ == 0 || text.size() > capacity)
            write_through(text);
        else
            held_ += text;
    }

    void flush() {
        write_through(held_);
        held_.clear();
    }

private:
    static constexpr std::size_t capacity = 32 << 10;

    static void write_through(std::string_view text) {
        if (!text.empty())
            std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    int depth_ = 0;
    std::string held_;
};

thread_local ConsoleBlock console;

// Each line is one system call and needs no lock, which a crashing thread might hold. For the same
// reason the file outlives trace_close: another thread may be writing to it.
[[clang::no_destroy]] File trace_file;
constinit std::atomic<bool> tracing;

}  // namespace

void console_write(std::string_view text) { console.write(text); }
void stdout_buffer_begin() { console.begin(); }
void stdout_buffer_end() { console.end(); }
void stdout_buffer_flush() { console.flush(); }

void trace_open(const Path& path) {
    Result<File> file = File::create(path);
    if (file)
        trace_file = *std::move(file);
    tracing = file.has_value();
}

void trace_close() { tracing = false; }

bool trace_is_open() { return tracing; }

void trace_write(std::string_view text) {
    if (tracing && !trace_file.write(bytes_of(text)))
        trace_close();
}

}  // namespace ks::core
