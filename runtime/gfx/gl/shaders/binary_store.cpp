/*
 * Turns GLSL into linked programs and keeps their binaries on disk for later runs. A request first
 * tries the file named after the text and the driver; if that gives no program, the stages are
 * compiled and linked, and the new binary is written in its place. Failures come back as values: a
 * driver log, or an ObtainedProgram without a program. The lock of a text is held through the
 * whole request, and the helpers beneath it take no lock.
 */
#include "gfx/gl/shaders/binary_store.h"

namespace ks::gfx::gl {
namespace {

// The first 8 bytes of a file, as they lie in memory; the driver's binary follows. The format has
// to be kept because glProgramBinary wants the one that glGetProgramBinary gave.
struct BinaryHeader {
    std::uint32_t format;
    std::uint32_t length;
};

constexpr std::uint32_t max_binary_length = 0x3FFFFFF;
constexpr std::size_t max_log_length = 1999;

// Part of the file names, so after a driver update the old binaries are no longer found and the
// texts are compiled again.
std::uint64_t hash_of_driver() {
    std::uint64_t hash = 0x243F6A8885A308D3;
    for (const GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION})
        hash = nvn_gl_text_hash(hash, bytes_of(driver_string(name)));
    return hash;
}

GLint property(auto get, GLuint object, GLenum name) {
    // OpenGL writes nothing when a query fails, so the 0 stays and reads as "not linked" or "no
    // length".
    GLint value = 0;
    get(object, name, &value);
    return value;
}

Failure log_of(auto get_log, GLuint object) {
    // The driver counts the closing zero in the buffer size but not in the length it returns. A
    // longer log is cut at 1999 characters.
    std::string log(max_log_length + 1, '\0');
    GLsizei length = 0;
    get_log(object, log.size(), &length, log.data());
    log.resize(length);
    return Failure(std::move(log));
}

Result<Shader> compile(const StageText& text) {
    Shader shader(glCreateShader(names_of(text.stage).shader_type));
    const GLchar* source = text.glsl.data();
    // The text is a view with no closing zero, so its length must be passed along.
    const GLint length = text.glsl.size();
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    if (!property(glGetShaderiv, shader, GL_COMPILE_STATUS))
        return log_of(glGetShaderInfoLog, shader);
    return shader;
}

Program new_program(bool separable) {
    Program program(glCreateProgram());
    // Takes effect at the next glLinkProgram or glProgramBinary, so it has to be set before
    // either.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, separable);
    return program;
}

}  // namespace

Result<Program> link_program(std::span<const StageText> stages) {
    Program program = new_program(stages.size() == 1);
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    std::vector<Shader> shaders;
    for (const StageText& stage : stages) {
        Shader shader = KS_TRY(compile(stage));
        glAttachShader(program, shader);
        shaders.push_back(std::move(shader));
    }
    glLinkProgram(program);
    // An attached shader outlives its deletion, so without this the program would keep the shader
    // objects alive. It is done before the status check, and so after a failed link too.
    for (const Shader& shader : shaders)
        glDetachShader(program, shader);
    if (!property(glGetProgramiv, program, GL_LINK_STATUS))
        return log_of(glGetProgramInfoLog, program);
    return program;
}

Program make_empty_fragment_program() {
    const GLchar* text = "#version 450\nvoid main() {}\n";
    return Program(glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &text));
}

void prime_bindless_textures(unsigned context_number) {
    // The number goes into the text, as vec2(3) for context 3, so that no two contexts build the
    // same shader. Building it is the whole purpose, so the result is dropped.
    const std::string glsl = fmt::format(R"(#version 460 compatibility
#extension GL_ARB_bindless_texture : require
uniform uvec2 handle;
void main() {{ gl_FragColor = texture(sampler2D(handle), vec2({})); }}
)",
                                         context_number);
    const StageText stage{nvn_shader_stage::fragment, glsl};
    (void)link_program({&stage, 1});
}

BinaryStore::BinaryStore(std::optional<Path> folder)
    : folder_(std::move(folder)), driver_hash_(hash_of_driver()) {}

// Needs a folder; callers test folder_ first. Hash 0xab and length 300 give a name that starts
// with 00000000000000ab_12c_.
Path BinaryStore::path_of(TextId id) const {
    return *folder_ / fmt::format("{:016x}_{:x}_{:016x}.bin", id.hash, id.length, driver_hash_);
}

ObtainedProgram BinaryStore::load(TextId id, bool separable) const {
    const Bytes file = folder_ ? read_file(path_of(id)).value_or(Bytes()) : Bytes();
    const auto header = ByteView(file).read<BinaryHeader>(0);
    // A missing, empty or cut-off file counts as no binary, not as a refused one. Length 0 has to
    // go too, as the index below would then lie past the end of the file.
    if (!header || header->length == 0 || header->length > max_binary_length ||
        !ByteView(file).holds(sizeof *header, header->length))
        return {};
    Program program = new_program(separable);
    glProgramBinary(program, header->format, &file[sizeof *header], header->length);
    if (property(glGetProgramiv, program, GL_LINK_STATUS))
        return {.program = std::move(program), .loaded = true};
    take_error();  // of a format that the driver does not know
    return {.binary_refused = true};
}

bool BinaryStore::nvn_gl_save_program_binary(TextId id, GLuint program) const {
    GLsizei length = property(glGetProgramiv, program, GL_PROGRAM_BINARY_LENGTH);
    if (length <= 0)
        return false;
    Bytes file(sizeof(BinaryHeader) + length);
    GLenum format = 0;
    // The length asked for before is an upper bound; this call puts the real one in its place, and
    // the file is trimmed to it below.
    glGetProgramBinary(program, length, &length, &format, &file[sizeof(BinaryHeader)]);
    if (take_error() || length <= 0)
        return false;
    store(file.data(), BinaryHeader{format, std::uint32_t(length)});
    file.resize(sizeof(BinaryHeader) + length);
    return replace_file(path_of(id), file).has_value();
}

ObtainedProgram BinaryStore::nvn_gl_load_program_binary(TextId id, bool separable) {
    const std::lock_guard hold(lock_of(id));
    return load(id, separable);
}

ObtainedProgram BinaryStore::nvn_gl_compile_or_load(TextId id, std::span<const StageText> stages) {
    // Held until the binary is saved, so a second thread with the same text waits and then loads
    // the file. The mutex is not recursive, which is why load is called here and not
    // nvn_gl_load_program_binary.
    const std::lock_guard hold(lock_of(id));
    ObtainedProgram obtained = load(id, stages.size() == 1);
    if (obtained.loaded)
        return obtained;
    // After a refused binary, binary_refused stays set beside the new program, and saving replaces
    // the refused file.
    if (Result<Program> linked = link_program(stages)) {
        obtained.program = *std::move(linked);
        obtained.saved = folder_ && nvn_gl_save_program_binary(id, obtained.program);
    } else {
        obtained.log = linked.error();
    }
    return obtained;
}

}  // namespace ks::gfx::gl
