#include "display/error_box.h"

#include <SDL3/SDL_messagebox.h>

#include "display/window.h"

namespace ks::display {

// The game's window is not its parent: only the window's own thread may touch that.
void show_error_box(const std::string& title, const std::string& text) {
    if (has_desktop())
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr);
}

}  // namespace ks::display
