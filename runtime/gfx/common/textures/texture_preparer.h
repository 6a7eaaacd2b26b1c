// Turns a texture's guest memory into data that a renderer can upload: at the moment of use, ahead
// of it on background threads, or from the texture pack. A renderer owns one, on the render thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gfx/common/textures/ahead_workers.h"
#include "gfx/common/textures/piece_converter.h"
#include "gfx/common/textures/prompt_atlases.h"

namespace ks::gfx {

// One level of one layer, with all of its slices.
struct PreparedLevel {
    std::uint32_t level = 0;
    std::uint32_t layer = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    ByteView data;  // valid during the callback only
    UploadMode mode = UploadMode::raw;
    std::uint64_t row_stride = 0;  // of a linear texture; the rows of others are tight
};

using LevelCallback = std::function<void(const PreparedLevel&)>;

class TexturePreparer {
public:
    TexturePreparer(PromptAtlases& prompts, PreparationSettings settings)
        : prompts_(prompts), settings_(std::move(settings)) {}

    // Hands over every level of every layer, and counts the uploaded bytes. A linear texture comes
    // raw in any mode. When it fails with "level 3 layer 0 runs past its memory pool", those before
    // have been handed over.
    Result<> prepare(nvn_texture& texture, UploadMode mode, const LevelCallback& deliver);

    // Starts preparing a compressed texture in the background, or says how that stands.
    AheadStatus prepare_async(nvn_texture& texture) { return ahead_.request(texture); }
    static void cancel_prepared(nvn_texture& texture) { texture.preparation.reset(); }

    bool pack_enabled() { return pack_.enabled(); }

    // The best mode for a texture that must be decoded: BC7 if the pack has it, RGBA8 while the
    // budget lasts (which this uses up), and otherwise or without a pack BC3.
    UploadMode pack_lookup(const nvn_texture& texture);

    ImageDecoder& decoder() { return decoder_; }
    std::string report();

private:
    std::optional<Bytes> ready_pieces(nvn_texture& texture, const UploadPlan& plan,
                                      UploadMode mode);
    ByteView convert(nvn_texture& texture, const UploadPlan& plan, const UploadPiece& piece,
                     ByteView data, UploadMode mode);
    void check_ready(std::uint32_t format, const UploadPiece& piece, ByteView data, UploadMode mode,
                     ByteView ready);

    PromptAtlases& prompts_;
    const PreparationSettings settings_;
    Tally<PreparationCounter> counters_;
    DecodeDiagnostics diagnostics_{settings_};
    ImageDecoder decoder_{settings_, diagnostics_};
    PieceConverter converter_{decoder_, PieceConverter::Threads::pool};
    PackSource pack_{settings_};
    AheadWorkers ahead_{settings_, decoder_, pack_, counters_};  // last: its threads use the rest
};

}  // namespace ks::gfx
