// What most tests need: unwrapping a Result, a scratch folder, outside programs as oracles, and
// environment variables for the length of a test. A broken precondition throws, which GoogleTest
// reports as the test's failure.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/places.h"

namespace ks::test {

// The value of a Result that must not be an error.
template <class T>
T must(Result<T> result) {
    if (!result)
        throw std::runtime_error(result.error());
    return *std::move(result);
}

// The error text, or "(no error)".
template <class T>
std::string error_of(const Result<T>& result) {
    return result ? "(no error)" : result.error();
}

// A temporary folder that goes with the test.
class Scratch : public TempFolder {
public:
    Scratch() : TempFolder(must(create("kstest_"))) {}

    // Writes a file, creating its folders, and returns its path.
    Path write(const Path& name, std::string_view contents) const;
    Path write(const Path& name, ByteView contents) const { return write(name, contents.text()); }
    Path write_script(const Path& name, std::string_view shell_lines) const;

    std::string read(const Path& name) const;
};

// The output of a command that must end with status 0.
std::string output_of(const Command& command);

// Sets or removes an environment variable, and puts the old state back.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    void assign(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> previous_;
};

// Holds threads back until all of them have arrived, so that they start together. It waits on a
// condition variable, not as std::latch does: the C++ library of the Windows build loses the
// wake-up of an atomic wait now and then, and the threads behind it sleep for ever.
class StartLine {
public:
    explicit StartLine(int threads) : missing_(threads) {}
    void arrive_and_wait() {
        std::unique_lock hold(mutex_);
        if (--missing_ == 0)
            all_here_.notify_all();
        else
            all_here_.wait(hold, [this] { return missing_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_here_;
    int missing_;
};

}  // namespace ks::test
