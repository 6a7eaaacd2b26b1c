// Screenshots as files that any picture viewer opens: uncompressed 24-bit bitmaps, written on a
// thread of their own so that the frame that asked for one does not wait for the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/files.h"

namespace ks::gfx {

// One picture to write: rows top first, four bytes a pixel.
struct Shot {
    Path path;
    int width = 0, height = 0;
    bool bgr = false;  // B, G, R, A in each pixel; else R, G, B, A
    Bytes pixels;
};

struct ShotFileSettings {
    int scale = 1;  // KS_SHOT_SCALE: above 1 keeps every n-th pixel of every n-th row
    // The prefix of the lines that say what could not be saved; a saved picture's line is
    // "nvn_gl: saved ..." on every renderer.
    std::string_view renderer;

    static ShotFileSettings from_environment(std::string_view renderer);
};

// The file's bytes: a bottom-up BMP of the picture, shrunk by the scale.
Bytes bitmap_of(const Shot& shot, int scale);

// Writes the file and prints its line; a failure is printed instead.
void write_shot(const Shot& shot, const ShotFileSettings& settings);

// Writes the shots handed to it in order, on one thread that starts with the first.
class ShotWriter {
public:
    explicit ShotWriter(ShotFileSettings settings) : settings_(settings) {}
    // Writes what is still queued first.
    ~ShotWriter();

    void write(Shot shot);
    // Shots handed over and not yet written.
    int pending();
    // Until every shot handed over is written.
    void wait();

private:
    void run(std::stop_token stop);

    const ShotFileSettings settings_;
    std::mutex lock_;
    std::condition_variable_any changed_;
    std::deque<Shot> queue_;
    int writing_ = 0;
    std::jthread thread_;  // last: it goes first
};

}  // namespace ks::gfx
