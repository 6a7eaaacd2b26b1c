// Makes program objects of GLSL, and keeps the driver's binaries of them in the cache folder, named
// after the text and the driver. Any thread may use it, with its own context.
#pragma once

#include <mutex>

#include "gfx/gl/driver/objects.h"
#include "gfx/gl/shaders/stage_source.h"

namespace ks::gfx::gl {

struct StageText {
    nvn_shader_stage stage;
    std::string_view glsl;
};

// One stage makes a separable program. The error is the driver's log.
Result<Program> link_program(std::span<const StageText> stages);

// What stands in for the fragment stage of a draw that has none.
Program make_empty_fragment_program();

// For each new context, with a number of its own. Mesa's OpenGL on Vulkan readies a context for
// bindless textures when it builds a shader that uses them, and crashes in one whose shaders have
// all been built by another before.
void prime_bindless_textures(unsigned context_number);

struct ObtainedProgram {
    Program program;  // none if the driver refuses the text, or there was only a binary to try
    bool loaded = false;
    bool saved = false;
    bool binary_refused = false;
    std::string log;
};

class BinaryStore {
public:
    // Without a folder nothing is read or written.
    explicit BinaryStore(std::optional<Path> folder);

    bool holds(TextId id) const { return folder_ && is_file(path_of(id)); }

    ObtainedProgram nvn_gl_load_program_binary(TextId id, bool separable = true);
    ObtainedProgram nvn_gl_compile_or_load(TextId id, std::span<const StageText> stages);
    ObtainedProgram nvn_gl_compile_or_load(TextId id, StageText stage) {
        return nvn_gl_compile_or_load(id, {&stage, 1});
    }

private:
    Path path_of(TextId id) const;
    std::mutex& lock_of(TextId id) { return locks_[id.hash % locks_.size()]; }
    ObtainedProgram load(TextId id, bool separable) const;
    bool nvn_gl_save_program_binary(TextId id, GLuint program) const;

    const std::optional<Path> folder_;
    const std::uint64_t driver_hash_;
    std::array<std::mutex, 64> locks_;  // so that two threads do not compile one text
};

}  // namespace ks::gfx::gl
