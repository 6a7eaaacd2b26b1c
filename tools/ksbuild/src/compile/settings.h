// What is the same for every file of one compile run.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "compile/clang_tool.h"
#include "compile/flags.h"
#include "compile/locals/bounded_dispatch.h"

namespace ks::compile {

constexpr const char* optimisation = "-O2";

// Functions with more statements than this are not optimised: the first value at the first
// attempt, the next ones after the time limit has stopped the one before.
constexpr std::array<std::size_t, 3> statement_levels = {5000, 1250, 312};

constexpr const char* object_ending = ".obj";
constexpr const char* optnone_ending = ".optnone.h";
constexpr const char* locals_ending = ".locals.c";

struct CompileSettings {
    ClangTool tool;
    IncludeFolders folders;
    Path objects;
    std::vector<std::string> flags;
    std::chrono::milliseconds time_limit;
    bool register_locals = true;
    // The image's bytes, which bound computed jumps through its tables; empty: no bounds.
    locals::ImageReader read_image;
    std::string image_digest;

    // The files that belong to the C file of that name.
    Path source(const std::string& name) const { return folders.gen / name; }
    Path object(const std::string& name) const { return output(name, object_ending); }
    Path optnone_header(const std::string& name) const { return output(name, optnone_ending); }
    // What the compiler is given in place of the C file when the compile step changes its text.
    Path locals_source(const std::string& name) const { return output(name, locals_ending); }

private:
    Path output(const std::string& name, const char* ending) const {
        return (objects / name).replace_extension(ending);
    }
};

}  // namespace ks::compile
