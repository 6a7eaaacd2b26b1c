/*
 * Turns a picture into the bytes of a bitmap file and saves it, either directly through write_shot
 * or in the background through ShotWriter. Its write method queues a shot under the lock, and the
 * thread in run takes shots off one by one and saves them with the lock released. A shot is
 * counted either in the queue or in `writing_` until its save has ended, which is what pending and
 * wait rely on.
 */
#include "gfx/common/shot_writer.h"

#include <algorithm>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx {
namespace {

constexpr std::size_t bgr_bytes = 3, pixel_bytes = 4;

// Unpacked, the compiler would put two bytes of padding after `magic` and shift every later field.
// The 54 bytes are the 14 of the file header and the 40 of the information header.
struct [[gnu::packed]] BitmapHeader {
    char magic[2] = {'B', 'M'};
    std::uint32_t file_size;
    std::uint32_t reserved = 0;
    std::uint32_t pixels_offset = 54;
    std::uint32_t information_size = 40;
    std::int32_t width, height;  // a positive height: the last row comes first
    std::uint16_t planes = 1;
    std::uint16_t bits_per_pixel = 8 * bgr_bytes;
    std::uint32_t unused[6] = {};
};
static_assert(sizeof(BitmapHeader) == 54);

}  // namespace

// The settings only view `renderer`, so its characters must outlive them. An unset, zero or
// negative scale becomes 1.
ShotFileSettings ShotFileSettings::from_environment(std::string_view renderer) {
    return {.scale = int(std::max<std::int64_t>(env::integer("KS_SHOT_SCALE").value_or(1), 1)),
            .renderer = renderer};
}

Bytes bitmap_of(const Shot& shot, int scale) {
    scale = std::max(scale, 1);
    // Division rounds down, but at least one pixel stays. A 5x3 picture at scale 2 becomes 2x1: a
    // row of 6 bytes padded to 8, and a file of 62.
    const int width = std::max(shot.width / scale, 1), height = std::max(shot.height / scale, 1);
    if (shot.width <= 0 || shot.height <= 0 ||
        shot.pixels.size() < std::size_t(shot.width) * shot.height * pixel_bytes)
        return {};
    const std::size_t row = std::size_t(width) * bgr_bytes, padded_row = align_up(row, 4);
    Bytes file;
    file.reserve(sizeof(BitmapHeader) + padded_row * height);
    append_record(
        file, BitmapHeader{.file_size = std::uint32_t(sizeof(BitmapHeader) + padded_row * height),
                           .width = width,
                           .height = height});
    const int red = shot.bgr ? 2 : 0, blue = shot.bgr ? 0 : 2;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* from = &shot.pixels[std::size_t(y) * scale * shot.width * pixel_bytes];
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = from + std::size_t(x) * scale * pixel_bytes;
            file.push_back(pixel[blue]);
            file.push_back(pixel[1]);
            file.push_back(pixel[red]);
        }
        // BMP rows take up a multiple of four bytes.
        file.resize(file.size() + padded_row - row);
    }
    return file;
}

void write_shot(const Shot& shot, const ShotFileSettings& settings) {
    const Bytes file = bitmap_of(shot, settings.scale);
    if (file.empty()) {
        return core::buffered_printf("%s: screenshot %s of %dx%d: no picture to save\n",
                                     settings.renderer, shot.path, shot.width, shot.height);
    }
    if (const Result<> written = replace_file(shot.path, file); !written) {
        return core::buffered_printf("%s: screenshot %s could not be saved: %s\n",
                                     settings.renderer, shot.path, written.error());
    }
    // One line for every renderer's pictures, as log readers look for it.
    const int scale = std::max(settings.scale, 1);
    core::buffered_printf("nvn_gl: saved %s (%dx%d)\n", shot.path, std::max(shot.width / scale, 1),
                          std::max(shot.height / scale, 1));
}

ShotWriter::~ShotWriter() {
    wait();
    // Assigning an empty jthread requests a stop and joins, while the queue and the lock still
    // exist.
    thread_ = {};
}

void ShotWriter::write(Shot shot) {
    const std::lock_guard hold(lock_);
    queue_.push_back(std::move(shot));
    // Tested under the lock, so simultaneous first calls start one thread between them.
    if (!thread_.joinable())
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    // The worker and callers of wait share this condition variable; waking just one could pick the
    // wrong one.
    changed_.notify_all();
}

int ShotWriter::pending() {
    const std::lock_guard hold(lock_);
    return int(queue_.size()) + writing_;
}

void ShotWriter::wait() {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return queue_.empty() && writing_ == 0; });
}

void ShotWriter::run(std::stop_token stop) {
    std::unique_lock hold(lock_);
    // After a stop request this still returns true while shots are queued, so the loop ends only
    // with an empty queue.
    while (changed_.wait(hold, stop, [&] { return !queue_.empty(); })) {
        const Shot shot = std::move(queue_.front());
        queue_.pop_front();
        // Raised under the same lock as the pop, so wait cannot see an empty queue and no writer
        // in between.
        ++writing_;
        hold.unlock();
        write_shot(shot, settings_);
        hold.lock();
        --writing_;
        changed_.notify_all();
    }
}

}  // namespace ks::gfx
