/*
 * Loads shared libraries through the dynamic loader and describes what is loaded. Each way of
 * opening ends in dlopen, and the Library it returns closes its handle on destruction. The two
 * walks over loaded objects share module_of, which turns program headers into a base address and a
 * size.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>

#include <algorithm>

#include "base/bytes.h"
#include "base/process.h"
#include "platform/virtual_memory.h"

namespace ks::platform {
namespace {

Module module_of(const dl_phdr_info& info) {
    // The span runs from the lowest loaded page to the highest loaded byte. Segments at 0x1000
    // with size 0x500 and at 0x3000 with size 0x200 give start 0x1000, end 0x3200 and size 0x2200.
    std::uintptr_t start = UINTPTR_MAX;
    std::uintptr_t end = 0;
    for (const auto& segment : std::span(info.dlpi_phdr, info.dlpi_phnum)) {
        if (segment.p_type != PT_LOAD)
            continue;
        start = std::min(start, align_down(segment.p_vaddr, page_size));
        end = std::max(end, segment.p_vaddr + segment.p_memsz);
    }
    // The loader leaves the main program's name empty.
    const Path path = *info.dlpi_name != '\0' ? Path(info.dlpi_name) : own_program_path();
    return {path.filename(), info.dlpi_addr + start, end - start};
}

}  // namespace

Result<Library> Library::open(const std::string& name) {
    void* const handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return Failure(dlerror());
    return Library(handle);
}

Result<Library> Library::open_from_system(const std::string& name) { return open(name); }

Result<Library> Library::open_in_its_folder(const Path& path) { return open(path.string()); }

Result<Library> Library::holding(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0)
        return fail("no library is loaded at {}", address);
    // Opening the file again raises the loader's count for it, so closing the result does not
    // unload the library for its other users.
    return open(info.dli_fname);
}

Library::~Library() {
    if (handle_)
        dlclose(handle_);
}

void* Library::address_of(const char* name) const { return dlsym(handle_, name); }

unsigned long last_load_error() { return 0; }

std::string library_file_name(const std::string& name) { return "lib" + name + ".so"; }

std::vector<Module> loaded_modules() {
    std::vector<Module> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* list) {
            static_cast<std::vector<Module>*>(list)->push_back(module_of(*info));
            // Anything but 0 would end the walk.
            return 0;
        },
        &modules);
    return modules;
}

void for_each_loaded_object(const std::function<void(const LoadedObject&)>& visit) {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* visitor) {
            const Path path = *info->dlpi_name != '\0' ? Path(info->dlpi_name) : own_program_path();
            (*static_cast<const std::function<void(const LoadedObject&)>*>(visitor))(
                {module_of(*info), path, info->dlpi_addr});
            return 0;
        },
        const_cast<std::function<void(const LoadedObject&)>*>(&visit));
}

void prefetch_module(const Module& module) {
    // Only a hint, so the result is ignored. madvise needs a page-aligned start, which module_of
    // provides by rounding down.
    madvise(reinterpret_cast<void*>(module.base), module.size, MADV_WILLNEED);
}

}  // namespace ks::platform
