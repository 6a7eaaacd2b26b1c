/*
 * Builds type records and virtual tables in memory that the guest can read, and publishes them
 * under the mangled symbols that the game imports. Each record is assembled in a temporary, copied
 * into one arena and then entered in a map, through which later builders find it by name. Classes
 * therefore have to be built after those they refer to.
 */
#include "cxx/host_data.h"

#include <map>
#include <memory_resource>
#include <vector>

#include "core/registry.h"
#include "cxx/readable.h"

namespace ks::cxx {
namespace {

// In one block, so that the unwinder knows all of it to be readable.
alignas(16) std::byte storage[8192];
// Once the 8192 bytes are used up, the resource turns to the default heap resource, whose blocks
// are outside the region registered as readable.
[[clang::no_destroy]] std::pmr::monotonic_buffer_resource arena(storage, sizeof storage);
[[clang::no_destroy]] std::map<std::string, const void*> imports;

void* copy_of(ByteView bytes) {
    return std::memcpy(arena.allocate(bytes.size()), bytes.data(), bytes.size());
}

}  // namespace

void host_data_reset() {
    // Rewinds to the start of the storage, so pointers handed out earlier must no longer be used.
    arena.release();
    nncxxrt_add_permanent_region(core::guest_address(storage), sizeof storage);
}

const void* host_data_copy(ByteView bytes) { return copy_of(bytes); }

void provide_import(std::string symbol, const void* data) {
    // Comes first because the next line moves the symbol away.
    core::import_set_data_redirect(symbol, data);
    imports[std::move(symbol)] = data;
}

// Throws std::out_of_range for a symbol that was not provided before.
const void* provided_import(const std::string& symbol) { return imports.at(symbol); }

const TypeInfo* provided_type(const std::string& name) {
    return static_cast<const TypeInfo*>(provided_import("_ZTI" + name));
}

VirtualTable provided_vtable(const std::string& name) {
    return static_cast<const VirtualTableHead*>(provided_import("_ZTV" + name))->address_point();
}

const TypeInfo* provide_type(std::string_view name, ByteView info) {
    auto* const type = static_cast<TypeInfo*>(copy_of(info));
    // The name is set in the copy, so the caller's `info` may leave it blank. The added zero byte
    // ends it for readers that take it as a C string.
    type->name_word = core::guest_address(copy_of(bytes_of(std::string(name) + '\0')));
    provide_import("_ZTI" + std::string(name), type);
    return type;
}

// The record keeps the base's address, so `base` must live as long as the new type.
const TypeInfo* provide_class(std::string_view name, const TypeInfo* base) {
    if (!base)
        return provide_type(name, record_bytes(TypeInfo{kind_table(TypeKind::root_class)}));
    return provide_type(name,
                        record_bytes(SingleBaseInfo{{kind_table(TypeKind::single_base)}, base}));
}

// Lays out the head and then one entry per function, in the order given. The address point follows
// the head, so the first function is slot 0.
VirtualTable provide_vtable(std::string_view name, const TypeInfo* type,
                            std::span<const VirtualFunction> functions) {
    Bytes block;
    append_record(block, VirtualTableHead{.offset_to_top = 0, .type = type});
    for (const VirtualFunction& function : functions)
        append_record(block, core::hostfn_register(function.name, function.handler));
    const auto* head = static_cast<const VirtualTableHead*>(copy_of(block));
    provide_import("_ZTV" + std::string(name), head);
    return head->address_point();
}

}  // namespace ks::cxx
