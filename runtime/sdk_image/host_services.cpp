/*
 * Serves what lifted SDK code asks for in thread-local storage, memory blocks and page
 * permissions. A table pairs guest symbols with the functions here. Thread-local calls are passed
 * on to the nn::os handlers, while each memory block becomes a host mapping that one locked map
 * owns until the guest frees it. Code that unmaps a block or changes its access holds a
 * MemoryChange over the same range meanwhile.
 */
#include "sdk_image/host_services.h"

#include <map>
#include <mutex>

#include "core/exit.h"
#include "core/registry.h"
#include "core/result_code.h"
#include "cxx/readable.h"
#include "platform/virtual_memory.h"

namespace ks::sdk_image {
namespace {

using core::GuestAddress;
using core::handler;
using core::ResultCode;
using cxx::MemoryChange;

// A key of the C library is a thread-local slot of nn::os.
int key_create(Ctx& c) {
    // Both functions take a pointer for the new key and then a destructor, so the guest's argument
    // registers are passed on as they stand.
    core::required_handler("_ZN2nn2os15AllocateTlsSlotEPNS0_7TlsSlotEPFvmE")(&c);
    return 0;
}

// Returns nothing, so that the value the nn::os handler leaves in the guest's registers is the
// result.
void get_specific(Ctx& c, std::uint32_t key) {
    static const auto get_value = core::required_handler("_ZN2nn2os11GetTlsValueENS0_7TlsSlotE");
    c.x[0] = key;
    get_value(&c);
}

int set_specific(Ctx& c, std::uint32_t key) {
    static const auto set_value = core::required_handler("_ZN2nn2os11SetTlsValueENS0_7TlsSlotEm");
    c.x[0] = key;
    set_value(&c);
    return 0;
}

// Unlike the game's blocks, those of the SDK do not come out of the game's heap.
class MemoryBlocks {
public:
    ResultCode allocate(GuestAddress& address, std::size_t size) {
        constexpr ResultCode out_of_memory = core::result_code(3, 8);
        Result<platform::Mapping> block = platform::Mapping::allocate(size);
        if (!block)
            return out_of_memory;
        address = block->address();
        const std::scoped_lock lock(mutex_);
        blocks_[address] = *std::move(block);
        return ResultCode::success;
    }

    // Only the start address of a block finds it: an address inside one, or a second release, does
    // nothing. The whole mapping goes, whatever size the guest gave to FreeMemoryBlock.
    void release(GuestAddress address) {
        const std::scoped_lock lock(mutex_);
        const auto block = blocks_.find(address);
        if (block == blocks_.end())
            return;
        // Made before the erase, which unmaps the block, and while the entry can still tell its
        // size. It ends before the lock is released.
        const MemoryChange change(address, block->second.size());
        blocks_.erase(block);
    }

private:
    std::mutex mutex_;
    std::map<GuestAddress, platform::Mapping> blocks_;
};

[[clang::no_destroy]] MemoryBlocks blocks;

ResultCode allocate_block(GuestAddress& address, std::size_t size) {
    return blocks.allocate(address, size);
}

void free_block(GuestAddress address) { blocks.release(address); }

ResultCode free_address_region(GuestAddress address) {
    blocks.release(address);
    return ResultCode::success;
}

enum class Permission : std::uint32_t { none = 0, read = 1, read_write = 3 };

platform::Access access_of(Ctx& c, Permission permission) {
    switch (permission) {
    case Permission::none: return platform::Access::none;
    case Permission::read: return platform::Access::read;
    case Permission::read_write: return platform::Access::read_write;
    }
    // The value comes from the guest and may be none of the three: 2, for example, ends up here.
    core::guest_trap("nn::os::SetMemoryPermission: invalid permission", core::guest_caller(c));
}

void set_permission(Ctx& c, GuestAddress address, std::size_t size, Permission permission) {
    const MemoryChange change(address, size);
    if (!platform::protect(address, size, access_of(c, permission)))
        core::guest_trap("nn::os::SetMemoryPermission: VirtualProtect failed", address);
}

constexpr core::host_handler_entry services[] = {
    {"pthread_key_create", handler<key_create>},
    {"pthread_getspecific", handler<get_specific>},
    {"pthread_setspecific", handler<set_specific>},
    {"_ZN2nn2os19AllocateMemoryBlockEPmm", handler<allocate_block>},
    {"_ZN2nn2os15FreeMemoryBlockEmm", handler<free_block>},
    {"_ZN2nn2os19SetMemoryPermissionEmmNS0_16MemoryPermissionE", handler<set_permission>},
    {"_ZN2nn2os18SetMemoryAttributeEmmNS0_15MemoryAttributeE", core::does_nothing},
    {"_ZN2nn2os17FreeAddressRegionEm", handler<free_address_region>},
    {"_ZN2nn2os29IsVirtualAddressMemoryEnabledEv", core::returns<true>},
};

}  // namespace

core::HandlerTable host_services() { return services; }

}  // namespace ks::sdk_image
