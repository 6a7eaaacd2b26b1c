// The objects that the host builds in the game's C++ layouts, at start-up and for good.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "core/handler.h"
#include "cxx/rtti.h"

namespace ks::cxx {

// Forgets all that was built.
void host_data_reset();

const void* host_data_copy(ByteView bytes);

template <class T>
const T* host_object(const T& value) {
    return static_cast<const T*>(host_data_copy(record_bytes(value)));
}

// Makes `data` what the game imports under that symbol.
void provide_import(std::string symbol, const void* data);

// What was provided under that symbol, whether the game imports it or not.
const void* provided_import(const std::string& symbol);

// Classes are named by their mangled names, such as "St9exception". What these functions build
// also becomes the game's import "_ZTI" or "_ZTV" + that name.

const TypeInfo* provided_type(const std::string& name);
VirtualTable provided_vtable(const std::string& name);

// A class with one public base, or none.
const TypeInfo* provide_class(std::string_view name, const TypeInfo* base = nullptr);

// Any type: `info` is a TypeInfo or begins like one, and gets its name here.
const TypeInfo* provide_type(std::string_view name, ByteView info);

struct VirtualFunction {
    std::string name;
    core::Handler handler;
};

// Returns the table's address point: what objects of the class begin with.
VirtualTable provide_vtable(std::string_view name, const TypeInfo* type,
                            std::span<const VirtualFunction> functions);

inline VirtualTable provide_vtable(const TypeInfo* type,
                                   std::initializer_list<VirtualFunction> functions) {
    return provide_vtable(type->name(), type, functions);
}

}  // namespace ks::cxx
