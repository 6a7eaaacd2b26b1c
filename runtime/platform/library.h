// Shared libraries: loading one by name, and asking what the process has loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/result.h"

namespace ks::platform {

// A loaded library, released with the object.
class Library {
public:
    // `name` is a path, or a file name for the system to look for.
    static Result<Library> open(const std::string& name);

    // A library of the system's by its file name, looked for in the system's own folder alone, so
    // that a file of that name beside the program is never taken for it. On Linux, `open`.
    static Result<Library> open_from_system(const std::string& name);

    // The library at `path`, whose own libraries are looked for in its folder first. On Linux,
    // `open`.
    static Result<Library> open_in_its_folder(const Path& path);

    // The library that is already loaded at `address`.
    static Result<Library> holding(const void* address);

    Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Library& operator=(Library other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ~Library();

    // The exported function or variable of type T, or null.
    template <class T>
    T* symbol(const char* name) const {
        return reinterpret_cast<T*>(address_of(name));
    }

private:
    explicit Library(void* handle) : handle_(handle) {}
    void* address_of(const char* name) const;

    void* handle_;
};

// The number that the system gave the calling thread's last failed load (Windows's error code),
// or 0 where the system tells the reason as text alone.
unsigned long last_load_error();

// The file name that this system gives a library: "libname.so".
std::string library_file_name(const std::string& name);

struct Module {
    std::string name;  // without its folder
    std::uintptr_t base;
    std::size_t size;

    bool holds(std::uintptr_t address) const { return address - base < size; }
};

// The program itself first, then its libraries.
std::vector<Module> loaded_modules();

// A loaded object with its file and the amount its file's addresses are moved by.
struct LoadedObject {
    Module module;
    std::filesystem::path path;
    std::uintptr_t bias;
};

void for_each_loaded_object(const std::function<void(const LoadedObject&)>& visit);

// Asks the system to start reading a module's pages from disk.
void prefetch_module(const Module& module);

}  // namespace ks::platform
