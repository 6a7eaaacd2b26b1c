// An X server of the test's own, without a window manager, and the user's part at it. Every wait
// throws when its condition has not come about after a long time.
#pragma once

#include <chrono>
#include <functional>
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
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<std::uint32_t> picture() const;
    // Whether a window whose title begins so is shown.
    bool has_window(std::string_view title) const;

    // Such as {"keydown", "space"}.
    void xdotool(const std::vector<std::string>& arguments) const;
    // How a key is pressed until its effect shows: held until then, `hold` at most, and pressed
    // again when the effect has not come `patience` after its release. A program that reads the
    // keys as they stand at its polls misses a short press on a loaded machine; one that reads
    // events loses only those sent before it is ready for them, and may take a held key for a
    // repeat: it is tapped, with a long patience.
    struct Press {
        std::chrono::milliseconds hold{300};
        std::chrono::milliseconds patience{3000};
    };
    // Throws after many presses in vain.
    void press_until(const std::string& key, const std::string& what,
                     const std::function<bool()>& done, Press how) const;
    void press_until(const std::string& key, const std::string& what,
                     const std::function<bool()>& done) const {
        press_until(key, what, done, Press{});
    }
    // The same with a change of the window's picture, after the picture is still, as the effect.
    void press_until_changed(const std::string& key, Press how) const;
    void press_until_changed(const std::string& key) const { press_until_changed(key, Press{}); }
    // Until the window's picture has stayed the same for `still`.
    std::vector<std::uint32_t> wait_until_still(
        std::chrono::milliseconds still = std::chrono::milliseconds(300)) const;
    // What a window manager sends at a click on the close button.
    void close_window() const;
    // What another program may do: the window is destroyed at once, with no question asked.
    void destroy_window() const;

private:
    // The shown window whose title begins so, or 0.
    unsigned long search(std::string_view title) const;
    // After a read of a window that is gone: the shown window of the same title, if there is one
    // now. A program may make its window again, and a search just before may find the old one.
    void find_again() const;

    Scratch folder_;
    std::future<RunOutput> server_;
    std::string name_;
    _XDisplay* display_;
    std::string title_;
    mutable unsigned long window_ = 0;
};

}  // namespace ks::test
