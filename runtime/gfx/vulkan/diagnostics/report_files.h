// The diagnostics' report files: named after the running program, their entries stamped with the
// local time.
#pragma once

#include <filesystem>
#include <string>

namespace ks::gfx::vk {

// The program's path without its extension, then `ending` ("_freeze.txt").
std::filesystem::path named_after_program(const char* ending);

// "YYYY-MM-DD hh:mm:ss", local time.
std::string local_time_text();

}  // namespace ks::gfx::vk
