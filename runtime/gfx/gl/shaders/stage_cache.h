// The program objects of the game's stages, on the render thread. Machine code is translated for
// the state that it is drawn with; stages with the same code or the same GLSL share their object.
// Assembly text is loaded as it is, by the drivers that know it.
#pragma once

#include <memory>

#include "gfx/gl/shaders/binary_store.h"
#include "gfx/gl/shaders/cache_lists.h"

namespace ks::gfx::gl {

struct StageObject {
    Program program;
    TextId id;
    std::string glsl;  // kept only for pair programs
};

struct Variant {
    std::shared_ptr<StageObject> object;
    mx_stage_output facts;  // without the text

    GLuint program() const { return object->program; }
};

// The number by which messages tell how a stage stands: 0 none, 1 assembly text, 2 loaded,
// 3 rejected, 4 machine code.
int stage_state(const nvn_program* program, nvn_shader_stage stage);

// 0 if the stage has no text that the driver takes.
GLuint nvn_gl_load_assembly_stage(nvn_program& program, nvn_shader_stage stage);

class StageCache {
public:
    StageCache(const ShaderSettings& settings, BinaryStore& store, CacheLists& lists)
        : settings_(settings), store_(store), lists_(lists) {}

    // Null if the stage has no machine code that can be used. Valid until the stage's next call.
    const Variant* nvn_gl_compile_stage(nvn_program& program, nvn_shader_stage stage,
                                        const StageKey& key);

    // Whether a binary was loaded.
    bool nvn_gl_preload_stage_binary(TextId id);

private:
    // The code's hash and size, and the key.
    using VariantId = std::tuple<std::uint64_t, std::size_t, StageKey>;

    std::shared_ptr<const Variant> find_or_make(const nvn_program& program, nvn_shader_stage stage,
                                                const StageKey& key);
    std::shared_ptr<const Variant> make_variant(const nvn_program& program, nvn_shader_stage stage,
                                                const StageKey& key);
    std::shared_ptr<StageObject> object_of(const nvn_program& program, nvn_shader_stage stage,
                                           const StageKey& key, std::string_view glsl);
    void dump(const nvn_program& program, nvn_shader_stage stage, const char* extension,
              std::initializer_list<ByteView> parts) const;

    const ShaderSettings& settings_;
    BinaryStore& store_;
    BinaryStore no_files_{std::nullopt};  // for stages that are not shared
    CacheLists& lists_;
    std::map<TextId, std::shared_ptr<StageObject>> objects_;
    std::map<VariantId, std::shared_ptr<const Variant>> variants_;
};

}  // namespace ks::gfx::gl
