// Environment switches. A module reads its switches once, into a settings struct of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/files.h"

namespace ks::env {

// The value, which may be empty, or nothing when the variable is not set.
std::optional<std::string> text(const char* name);

// The value, unless the variable is unset or empty.
std::optional<std::string> non_empty(const char* name);

// The value as a path (its UTF-8 decoded as `path_of` does), unless the variable is unset or
// empty. Every variable that names a file or folder is read through this.
std::optional<Path> path(const char* name);

// Whether the variable is set, to whatever value.
bool is_set(const char* name);

// The number that the value begins with (0 if none), as C's strtoll reads it; base 0 accepts "0x".
std::optional<std::int64_t> integer(const char* name, int base = 10);

// The same as C's strtod reads it.
std::optional<double> real(const char* name);

// Changes this process's environment, which its children inherit. Without `overwrite` a variable
// that is set already, even to an empty value, keeps its value.
void set(const char* name, const std::string& value, bool overwrite = true);
void unset(const char* name);

}  // namespace ks::env
