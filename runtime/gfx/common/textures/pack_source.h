// The texture pack as preparation sees it, and the budget of RGBA8 for the textures that it lacks.
// Safe from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "gfx/common/textures/preparation_settings.h"
#include "gfx/common/textures/upload_plan.h"

namespace ks::gfx {

class PackSource {
public:
    explicit PackSource(const PreparationSettings& settings) : settings_(settings) {}

    // Whether the pack is wanted and holds anything. The first call opens it, and says so.
    bool enabled();

    bool holds(const UploadPlan& plan, ByteView guest_bytes) { return find(plan, guest_bytes); }

    // All of the plan's pieces as BC7.
    std::optional<Bytes> read(const UploadPlan& plan, ByteView guest_bytes);

    bool rgba8_fits(std::uint64_t size) const {
        return rgba8_spent_ + size <= settings_.rgba8_budget;
    }
    void spend_rgba8(std::uint64_t size) { rgba8_spent_ += size; }

private:
    const texture::PackEntry* find(const UploadPlan& plan, ByteView guest_bytes);
    void open();

    const PreparationSettings& settings_;
    std::once_flag opened_;
    texture::TexturePack pack_;
    std::atomic<std::uint64_t> rgba8_spent_ = 0;
};

}  // namespace ks::gfx
