// The console addresses storage buffers by pointers, which GLSL lacks. So each buffer gets a
// made-up 32-bit address whose top five bits select it; the shader's own arithmetic adds the
// offset, and the functions declared here take the address apart again.
#pragma once

#include "gfx/shader/decode/program.h"
#include "gfx/shader/emit/usage.h"
#include "gfx/shader/text/text.h"

namespace ks::gfx::shader {

inline constexpr unsigned selector_shift = 27;
inline constexpr std::uint32_t addressable_bytes = 0x07fffffc;

// Compute stages can also read the constant buffers from this one on through addresses.
inline constexpr unsigned first_addressable_constant_buffer = 3;

constexpr std::uint32_t storage_selector(unsigned buffer) { return buffer + 1; }

constexpr std::uint32_t constant_selector(unsigned buffer) {
    return storage_selector(mx_storage_buffer_count) + buffer - first_addressable_constant_buffer;
}

// Whether the text reads the storage shifts of its push constants (mx_storage_shift_offset): a
// Vulkan stage that stores, where the renderer binds every storage buffer for writing.
bool reads_storage_shifts(const Program& program, const Usage& used);

// GLSL's own function for an atomic operation on a uint; empty if it has none.
std::string_view atomic_builtin(Atomic atomic);

std::string atomic_function(Atomic atomic);

// mx_ldg, mx_stg, mx_stg_part and the atomic functions, as far as they are used.
void write_global_memory_functions(Text& out, const Program& program, const Usage& used);

}  // namespace ks::gfx::shader
