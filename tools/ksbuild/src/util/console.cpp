#include "util/console.h"

#include <cstdlib>

#include "base/files.h"

namespace ks::util {
namespace {

// Remembers the first failure, so that a command need not check every line it prints.
class Output {
public:
    void add_line(std::string_view line) {
        pending_.append(line) += '\n';
        if (pending_.size() >= buffer_size)
            flush();
    }

    const Result<>& flush() {
        if (state_)
            state_ = file_.write(bytes_of(pending_));
        pending_.clear();
        return state_;
    }

private:
    static constexpr std::size_t buffer_size = 8192;

    File file_ = File::standard_output();  // "\n" as it is, on every system
    std::string pending_;
    Result<> state_;
};

Output& output() {
    static Output* const instance = new Output;  // never destroyed: standard output stays open
    return *instance;
}

}  // namespace

void write_error(std::string_view text) {
    static File* const error = new File(File::standard_error());  // never closed, like the output
    (void)error->write(bytes_of(text));
}

void print_line(std::string_view line) {
    output().add_line(line);
    output().flush();
}

void print_buffered_line(std::string_view line) { output().add_line(line); }

Result<> flush_output() { return output().flush(); }

Result<> print_report(const Result<std::vector<std::string>>& report) {
    if (!report)
        return Failure(report.error());
    for (const std::string& line : *report)
        print_buffered_line(line);
    return flush_output();
}

void die(std::string_view message) {
    output().flush();
    write_error(fmt::format("ksbuild: {}\n", message));
    std::exit(1);
}

}  // namespace ks::util
