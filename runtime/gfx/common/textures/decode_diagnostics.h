// The logs, dumps and self-checks of texture decoding. Each does nothing unless its switch is on.
#pragma once

#include <cstdint>
#include <string>

#include "gfx/common/limited_log.h"
#include "gfx/common/textures/compressed_image.h"
#include "gfx/common/textures/preparation_settings.h"
#include "gfx/common/textures/upload_plan.h"
#include "gfx/model/texture.h"

namespace ks::gfx {

class DecodeDiagnostics {
public:
    explicit DecodeDiagnostics(const PreparationSettings& settings) : settings_(settings) {}

    // From any thread.
    void image_decoded(const CompressedImage& image, const std::uint8_t* rgba8,
                       texture::DecodeCounts counts);

    // From one thread at a time.
    void decoded_in_parallel(const CompressedImage& image, const std::uint8_t* rgba8);

    // From the render thread.
    void dump_raw(const nvn_texture& texture, const texture::tex_layout& layout) const;
    void level_decoded(const nvn_texture& texture, const UploadPiece& piece,
                       texture::DecodeCounts counts) const;
    void compare_ahead(ByteView prepared, ByteView fresh);
    void compare_pack(const CompressedImage& original, std::uint32_t level,
                      const std::uint8_t* bc7);

    // The lines of the two comparisons in the report.
    std::string pack_report() const;
    std::string ahead_report() const;

private:
    static constexpr double identical_db = 99;

    bool dumps(std::uint32_t format) const {
        return settings_.dump_only_format.value_or(format) == format;
    }
    void log_rejected(const CompressedImage& image, std::uint64_t rejected);
    void dump_astc(const CompressedImage& image, const std::uint8_t* rgba8) const;

    const PreparationSettings& settings_;
    LimitedLog rejected_log_{60};
    std::int64_t parallel_checks_ = 0;
    std::int64_t parallel_differences_ = 0;
    std::int64_t ahead_differences_ = 0;
    std::int64_t poor_pack_levels_ = 0;
    double worst_pack_db_ = identical_db;
};

}  // namespace ks::gfx
