/*
 * Gives tests files, commands and environment variables whose failures surface as exceptions, so a
 * test can use the results without checking each step.
 */
#include "tests/support/support.h"

#include <cstdlib>

#include "base/env.h"

namespace ks::test {

// Folders within the name are made first, so "exefs/main" works in an empty scratch folder.
Path Scratch::write(const Path& name, std::string_view contents) const {
    const Path file = path() / name;
    must(make_folders(file.parent_path()));
    must(about(file, write_text(file, contents)));
    return file;
}

Path Scratch::write_script(const Path& name, std::string_view shell_lines) const {
    const Path file = write(name, fmt::format("#!/bin/sh\n{}\n", shell_lines));
    // Replaces the mode: the owner may read, write and run the script, and nobody else may.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

std::string Scratch::read(const Path& name) const {
    return must(about(name, read_text(path() / name)));
}

std::string output_of(const Command& command) {
    RunOutput output = run_captured(command);
    if (!output.ok()) {
        throw std::runtime_error(
            fmt::format("{} ended with {}:\n{}", command.program, output.code, output.text));
    }
    // A member of a local is not moved on return by itself; without std::move the text would be
    // copied.
    return std::move(output.text);
}

// The old value is read in the initializers, before assign overwrites it. Scopes for the same name
// must end in reverse order to restore it.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(env::text(name_.c_str())) {
    assign(value);
}

ScopedEnv::~ScopedEnv() { assign(previous_); }

void ScopedEnv::assign(const std::optional<std::string>& value) const {
    if (value)
        env::set(name_.c_str(), *value);
    else
        env::unset(name_.c_str());
}

}  // namespace ks::test
