/*
 * Turns the output of a running build tool into a `BuildReport`, driven by an owner that calls
 * `poll` again and again. `poll` gathers pipe output in `pending_`, cuts it into lines and gives
 * them to `parse_line`, which updates the step state or hands the line to `keep`. During the step
 * "compile" the counters come from a log file instead, whose tail `read_compile_log` scans at
 * intervals. Once the child has ended, the pipe is drained a last time before the exit code is
 * stored and the child closed.
 */
#include "launcher/jobs/build_job.h"

#include <chrono>

#include "base/text.h"

namespace ks::launcher {
namespace {

// The 201st line drops the oldest 100 and leaves 101, so the costly erase at the front happens
// once in a hundred lines.
constexpr std::size_t kept_lines_limit = 200, kept_lines_dropped = 100;
constexpr std::uint64_t compile_log_tail = 4096;
constexpr double compile_log_interval = 0.5;
constexpr std::string_view romfs_marker = "extracting romfs: [";

// Takes a number off the front of `text`: "12/340]" gives 12 and leaves "/340]". When no number
// can be parsed, `text` stays as it was.
std::optional<int> leading_number(std::string_view& text) {
    std::size_t length = 0;
    if (length < text.size() && (text[length] == '-' || text[length] == '+'))
        ++length;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9')
        ++length;
    const auto number = parse_integer<int>(text.substr(0, length));
    if (number)
        text.remove_prefix(length);
    return number;
}

// "[" first and a "/" before the first "]": a line with no "]" at all is no step line.
bool is_step_line(std::string_view line) {
    const std::size_t close = line.find(']');
    return line.size() >= 4 && line.starts_with('[') && close != std::string_view::npos &&
           line.substr(0, close).contains('/');
}

// A file that cannot be measured counts as empty, which suits a log that does not exist yet.
std::uint64_t size_of(const Path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<std::pair<int, int>> bracket_count(std::string_view text) {
    if (!text.starts_with('['))
        return std::nullopt;
    text.remove_prefix(1);
    const auto done = leading_number(text);
    if (!done || !text.starts_with('/'))
        return std::nullopt;
    text.remove_prefix(1);
    const auto total = leading_number(text);
    if (!total || !text.starts_with(']'))
        return std::nullopt;
    return std::pair(*done, *total);
}

bool BuildJob::start(const ToolRun& run, double now) {
    // A child counts as running until `poll` has closed it, so a run that has ended but was not
    // polled since also refuses a new start.
    if (child_.running())
        return false;
    repository_ = run.folder;
    report_ = BuildReport{};
    pending_.clear();
    if (!child_.start(run.arguments, run.folder, {}, run.environment))
        return false;
    report_.start_time = now;
    return true;
}

void BuildJob::keep(std::string_view line) {
    report_.kept_log.emplace_back(line);
    if (report_.kept_log.size() > kept_lines_limit) {
        report_.kept_log.erase(report_.kept_log.begin(),
                               report_.kept_log.begin() + kept_lines_dropped);
        // The index moves with the erased lines: 150 becomes 50, and 60 becomes 0 because its line
        // is gone.
        if (report_.failure_text_from)
            *report_.failure_text_from -= std::min(*report_.failure_text_from, kept_lines_dropped);
    }
}

void BuildJob::parse_line(std::string_view line) {
    // What follows a failure is its explanation, whatever it looks like: a compiler's own
    // "[25/400]" lines included.
    if (!report_.failed_step.empty() || !is_step_line(line)) {
        if (report_.current_step == "convert") {
            if (const std::size_t at = line.find(romfs_marker); at != std::string_view::npos) {
                // The marker ends in "[", so stepping back one character keeps the bracket that
                // `bracket_count` expects.
                const auto count = bracket_count(line.substr(at + romfs_marker.size() - 1));
                if (count && count->second > 0)
                    std::tie(report_.counter_done, report_.counter_total) = *count;
            }
        }
        keep(line);
        return;
    }

    const std::size_t close = line.find(']');
    // "[3/8] compile: ok 2.4s" gives the rest "compile: ok 2.4s", the step "compile" and the
    // detail "2.4s". The test is needed because `substr` throws when it starts past the end, as
    // for a line that ends at "]".
    const std::string_view rest = close + 2 <= line.size() ? line.substr(close + 2) : "";
    const std::string step(rest.substr(0, rest.find_first_of(" :")));
    if (const std::size_t ok = rest.find(": ok");
        rest.size() >= 4 && ok != std::string_view::npos) {
        std::string_view detail = rest.substr(ok + 4);
        // With nothing but blanks after ": ok" the search gives npos, which the minimum turns into
        // the whole length: the detail is empty.
        detail.remove_prefix(std::min(detail.find_first_not_of(' '), detail.size()));
        report_.done_steps.push_back(step);
        report_.step_details[step] = detail;
        report_.current_step.clear();
        return;
    }
    if (rest.size() >= 8 && rest.contains(": FAILED")) {
        report_.failed_step = step;
        // The FAILED line itself is not kept, so this is the index that the next kept line will
        // get.
        report_.failure_text_from = report_.kept_log.size();
        report_.current_step.clear();
        return;
    }
    // A step line with neither result announces a step that begins.
    report_.current_step = step;
    if (step == "textures") {
        // Here the bracket of the step line itself counts files; for other steps it does not, and
        // their total stays 0 until a count is found elsewhere.
        if (const auto count = bracket_count(line))
            std::tie(report_.counter_done, report_.counter_total) = *count;
    } else {
        report_.counter_done = report_.counter_total = 0;
    }
    // The log may still hold lines of an earlier run. Its present size marks where this step's
    // lines begin.
    if (step == "compile")
        compile_log_start_ = compile_log_seen_ = size_of(repository_ / compile_log);
}

void BuildJob::read_compile_log() {
    const Result<File> file = File::open(repository_ / compile_log);
    if (!file)
        return;
    const std::uint64_t size = file->size().value_or(0);
    // The tool empties a step's log when the step begins, which may be after we took its size.
    if (size < compile_log_seen_ || size < compile_log_start_)
        compile_log_start_ = 0;
    compile_log_seen_ = size;
    // Reads the last 4096 bytes at most, and nothing before the step's start: with size 10000 and
    // start 7000 the tail would begin at 5904, so reading begins at 7000.
    const std::uint64_t from =
        std::max(size > compile_log_tail ? size - compile_log_tail : 0, compile_log_start_);
    std::string text(size - std::min(from, size), '\0');
    const auto read =
        file->read_at(from, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    if (!read)
        return;
    text.resize(*read);
    // A count must follow a newline, as the tail may begin in the middle of a line. The scan runs
    // forward, so the newest count wins.
    for (std::size_t at = text.find("\n["); at != std::string::npos;
         at = text.find("\n[", at + 1)) {
        const auto count = bracket_count(std::string_view(text).substr(at + 1));
        if (count && count->second > 0)
            std::tie(report_.counter_done, report_.counter_total) = *count;
    }
}

bool BuildJob::poll(double now) {
    if (!child_.running())
        return false;
    const std::string arrived = child_.read_available();
    bool changed = !arrived.empty();
    pending_ += arrived;
    // An unfinished line stays in `pending_` for the next poll. `line` points into that buffer, so
    // the erase must come after `parse_line`.
    const auto take_lines = [&] {
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            std::string_view line = std::string_view(pending_).substr(0, end);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            parse_line(line);
            pending_.erase(0, end + 1);
        }
    };
    take_lines();

    if (report_.current_step == "compile" && now - last_compile_poll_ > compile_log_interval) {
        last_compile_poll_ = now;
        const int before = report_.counter_done;
        read_compile_log();
        changed = changed || report_.counter_done != before;
    }
    if (!child_.exited())
        return changed;

    // The child may have written between the first read and its end; only a read after the end was
    // seen gets everything.
    pending_ += child_.read_available();
    take_lines();
    // The last line may lack its newline.
    if (!pending_.empty())
        parse_line(pending_);
    pending_.clear();
    report_.exit_code = child_.exit_code();
    child_.close();
    report_.current_step.clear();
    return true;
}

}  // namespace ks::launcher
