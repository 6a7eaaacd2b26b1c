/*
 * Finds a texture's BC7 version in the pack, by a key made from its plan and guest bytes. Each
 * lookup goes through enabled(), which opens the pack on first need. A missing entry, one of the
 * wrong size and a failed read all come out as nothing.
 */
#include "gfx/common/textures/pack_source.h"

#include "core/trace.h"

namespace ks::gfx {

bool PackSource::enabled() {
    if (!settings_.use_pack)
        return false;
    // Threads that arrive during the opening wait for it, so none reads pack_ while it is being
    // assigned.
    std::call_once(opened_, &PackSource::open, this);
    return pack_.size() != 0;
}

void PackSource::open() {
    const Path& folder = settings_.pack_folder;
    pack_ = texture::TexturePack::open(folder);
    if (pack_.size() != 0)
        core::buffered_printf("nvn_vk_tex: bc7_textures: %d converted textures in %s\n",
                              pack_.size(), folder);
    else
        core::buffered_printf(
            "nvn_vk_tex: bc7_textures is on, but there is no pack in %s (%d): textures are decoded "
            "as without it\n",
            folder, pack_.size());
}

const texture::PackEntry* PackSource::find(const UploadPlan& plan, ByteView guest_bytes) {
    const texture::PackEntry* entry = enabled() ? pack_.find(plan.pack_key(guest_bytes)) : nullptr;
    // An entry must be exactly as long as the plan's pieces in BC7.
    return entry && entry->size == plan.size(UploadMode::bc7) ? entry : nullptr;
}

std::optional<Bytes> PackSource::read(const UploadPlan& plan, ByteView guest_bytes) {
    if (const texture::PackEntry* entry = find(plan, guest_bytes))
        if (Result<Bytes> data = pack_.read(*entry))
            return *std::move(data);
    return std::nullopt;
}

}  // namespace ks::gfx
