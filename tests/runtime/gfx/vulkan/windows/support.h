// What the renderer's Windows tests share: what the code prints, a name beyond every code page,
// and files of the tests' own in folders that are not theirs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "base/files.h"
#include "core/trace.h"

namespace ks::gfx::vk::test {

// Takes what is printed to standard output.
class Printed {
public:
    Printed() { testing::internal::CaptureStdout(); }
    ~Printed() { (void)text(); }

    // What was printed since the last call; the capture goes on.
    std::string take() {
        std::string printed = text();
        testing::internal::CaptureStdout();
        return printed;
    }

private:
    static std::string text() {
        core::stdout_buffer_flush();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// A folder's name with letters from several scripts and one beyond 16 bits.
inline const Path odd_name = L"K\u00e4stchen \u2713 \u30ad\u30e3\u30c3\u30b7\u30e5 \U0001F3AE";

// A copy of a file of ours in a folder that is not ours, removed with the object.
class Planted {
public:
    Planted(Path path, const Path& from) : path_(std::move(path)) {
        EXPECT_TRUE(copy_file_over(from, path_)) << text_of(path_);
    }
    Planted(const Planted&) = delete;
    ~Planted() { (void)remove_file(path_); }

private:
    Path path_;
};

// A library's name that no other test program uses at the same time.
std::string own_library_name(std::string_view what);

}  // namespace ks::gfx::vk::test
