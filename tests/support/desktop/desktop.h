// An X server of the test's own, without a window manager, and the user's part at it. Every wait
// throws when its condition has not come about after a long time.
#pragma once

#include <future>

#include "tests/support/support.h"

struct _XDisplay;

namespace ks::test {

class Desktop {
public:
    Desktop(int width, int height);
    ~Desktop();

    // The value for DISPLAY.
    const std::string& name() const { return name_; }

    // Waits for the window whose title begins so and gives it the focus. The rest is about it.
    void find_window(std::string_view title);

    // As 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const;
    void wait_for_pixel(int x, int y, std::uint32_t color) const;
    // Until the pixel is no longer `color`.
    void wait_for_change(int x, int y, std::uint32_t color) const;
    // The window as a picture file, of the type its name's extension says.
    void save_picture(const Path& path) const;

    // Such as {"keydown", "space"}.
    void xdotool(const std::vector<std::string>& arguments) const;
    // What a window manager sends at a click on the close button.
    void close_window() const;

private:
    Scratch folder_;
    std::future<RunOutput> server_;
    std::string name_;
    _XDisplay* display_;
    unsigned long window_ = 0;
};

}  // namespace ks::test
