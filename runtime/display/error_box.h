// A message box on the desktop.
#pragma once

#include <string>

namespace ks::display {

// Waits until the user has closed it. Does nothing without a desktop.
void show_error_box(const std::string& title, const std::string& text);

}  // namespace ks::display
