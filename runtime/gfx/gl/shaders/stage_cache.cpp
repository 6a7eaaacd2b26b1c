/*
 * Turns a program stage into a GL program object and keeps the outcome on the stage itself, so
 * that a repeated request costs little more than a comparison. Machine code passes three levels:
 * the key this stage last used, the variants known by code and key, and the objects known by GLSL
 * text. A request goes to the binary store or the driver only after missing in all three. Assembly
 * text bypasses both maps and is tried once per stage. The maps have no lock, so calls must stay
 * on one thread.
 */
#include "gfx/gl/shaders/stage_cache.h"

#include "base/bit_set.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/render_thread.h"
#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

using enum nvn_shader_stage;

// A stage's attachment.
struct StageState {
    std::optional<StageKey> key;             // of the last translation that was asked for
    std::shared_ptr<const Variant> variant;  // null if that failed

    // These two belong to stages that come as text, the two above to stages that come as machine
    // code.
    AssemblyProgram assembly;
    bool assembly_rejected = false;
};

// Indexed by the stage's number, so the order must be that of nvn_shader_stage.
constexpr const char* compile_activities[shader_stage_count] = {
    "shader compile + link, vertex stage (driver)",
    "shader compile + link, fragment stage (driver)",
    "shader compile + link, geometry stage (driver)",
    "shader compile + link, tess-control stage (driver)",
    "shader compile + link, tess-eval stage (driver)",
    "shader compile or load, compute stage",
};

std::string_view name_of(nvn_shader_stage stage) {
    return shader_stage_names[std::to_underlying(stage)];
}

// The key without what the stage does not read.
StageKey relevant_part(StageKey key, const mx_stage_output& facts) {
    // With an in_attr_mask of 0b0011, integer_attributes of 0b0001 and 0b0101 both become 0b0001:
    // a change to attribute 2, which the stage does not read, causes no new translation.
    key.variant.integer_attributes &= facts.in_attr_mask;
    key.variant.signed_attributes &= facts.in_attr_mask;
    key.variant.integer_textures &= facts.tex_unit_mask;
    key.variant.signed_textures &= facts.tex_unit_mask;
    // Clears the formats of the units that the stage does not use. The second mask keeps the
    // inverted bits within the array, and needs mx_image_count to be below 32.
    for (const unsigned unit : BitSet(~facts.img_mask & ((1u << mx_image_count) - 1)))
        key.image_formats[unit] = 0;
    return key;
}

// A compute stage that failed may yet be translated for other images.
bool serves(const StageState& state, nvn_shader_stage stage, const StageKey& key) {
    // Without a key nothing was asked for yet, so the answer is false; an equal key is answered by
    // the last result, even if that was a failure.
    if (!state.key || *state.key == key)
        return state.key.has_value();
    // For a graphics stage a failure is final, whatever the key, so that a bad stage is not
    // translated again at each change of state. A failure leaves no facts, so the comparison below
    // is impossible here.
    if (!state.variant)
        return stage != compute;
    // Both keys are cut down by the facts of the variant at hand, since it is that variant whose
    // reuse is in question.
    return relevant_part(*state.key, state.variant->facts) ==
           relevant_part(key, state.variant->facts);
}

// The first few texts that a driver refuses are left in the working folder.
class RefusedTexts {
public:
    constexpr RefusedTexts(core::PrintfFormat<int> name, int limit) : name_(name), limit_(limit) {}

    void save(std::string_view text) {
        // The number rises with each attempt, whether or not the write succeeds, so a folder that
        // cannot be written to does not cause endless tries.
        if (saved_ < limit_)
            (void)write_text(core::string_printf<int>(name_, saved_++), text);
    }

private:
    core::PrintfFormat<int> name_;
    int limit_;
    int saved_ = 0;
};

void report_refusal(const nvn_program& program, nvn_shader_stage stage, std::string_view glsl,
                    std::string_view driver_log) {
    // Static, so the limits count over all programs of the run. A limit of 8 gives the numbers 00
    // to 07.
    static RefusedTexts graphics_texts("shader_fail_glsl_%02d.txt", 8);
    static RefusedTexts compute_texts("shader_fail_glsl_c%d.txt", 4);
    static LimitedLog log(20);
    counts.add(Count::stages_rejected);
    (stage == compute ? compute_texts : graphics_texts).save(glsl);
    log.print("nvn_gl: program #%d %s stage: the driver refuses the translated GLSL:\n%s\n",
              program.serial, name_of(stage), driver_log);
}

AssemblyProgram load_assembly(const nvn_program& program, nvn_shader_stage stage) {
    const AssemblyText& source = program.stage(stage).assembly;
    const GLenum target = names_of(stage).assembly_target;
    AssemblyProgram loaded = make<AssemblyProgram>(glGenProgramsARB);
    glBindProgramARB(target, loaded);
    glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, source.text.size(), source.text.data());
    const GLint position = get_integer(GL_PROGRAM_ERROR_POSITION_ARB);
    // A position of -1 means that the parser found no error in the string. A GL error counts as a
    // refusal as well, even with that position.
    if (!take_error() && position == -1)
        return loaded;

    static RefusedTexts texts("shader_fail_%02d.txt", 12);
    static LimitedLog log(40);
    texts.save(source.text);
    log.print("nvn_gl: program #%d %s stage REJECTED at %d (%d buffers): %s\n", program.serial,
              name_of(stage), position, source.buffers.size(),
              driver_string(GL_PROGRAM_ERROR_STRING_ARB));
    return {};
}

}  // namespace

int stage_state(const nvn_program* program, nvn_shader_stage stage) {
    // The order gives the numbers that callers see, so it must not change.
    enum { none, text, loaded, rejected, machine_code };
    if (!program || !program->stage(stage).present())
        return none;
    if (!program->stage(stage).has_text())
        return machine_code;
    const StageState* state = program->stage(stage).attachment.get<StageState>();
    // Text that no one has tried to load yet is still `text`; it becomes `loaded` or `rejected`
    // only through nvn_gl_load_assembly_stage.
    return !state ? text : state->assembly ? loaded : state->assembly_rejected ? rejected : text;
}

GLuint nvn_gl_load_assembly_stage(nvn_program& program, nvn_shader_stage stage) {
    if (!program.stage(stage).has_text())
        return 0;
    StageState& state = program.stage(stage).attachment.ensure<StageState>();
    // One of the two is set after the first call, so the text is parsed and counted once. A driver
    // without the entry point leads to `rejected` without a try.
    if (!state.assembly && !state.assembly_rejected) {
        if (KS_GL_HAS(glProgramStringARB))
            state.assembly = load_assembly(program, stage);
        state.assembly_rejected = !state.assembly;
        counts.add(state.assembly ? Count::stages_accepted : Count::stages_rejected);
    }
    return state.assembly;
}

const Variant* StageCache::nvn_gl_compile_stage(nvn_program& program, nvn_shader_stage stage,
                                                const StageKey& key) {
    ProgramStage& source = program.stage(stage);
    if (!source.has_code())
        return nullptr;
    StageState& state = source.attachment.ensure<StageState>();
    // When the old variant still serves, the stored key stays the one it was made for, and later
    // keys are compared with that.
    if (!serves(state, stage, key)) {
        // No key yet means the first request for this stage, so the machine code is dumped once
        // and not again for each variant.
        if (!state.key)
            dump(program, stage, "bin", {record_bytes(source.header), source.code});
        // Stored before the outcome is known, so that a failure is remembered with its key.
        // Replacing the variant drops this stage's hold on the old one, which ends the life of a
        // pointer returned earlier unless the maps still share it.
        state.key = key;
        state.variant = find_or_make(program, stage, key);
    }
    return state.variant.get();
}

std::shared_ptr<const Variant> StageCache::find_or_make(const nvn_program& program,
                                                        nvn_shader_stage stage,
                                                        const StageKey& key) {
    if (!settings_.share_stages)
        return make_variant(program, stage, key);
    const ProgramStage& source = program.stage(stage);
    std::uint64_t hash = code_hash(machine_code(program, stage));
    // These records shape the GLSL but are not part of the code or the key. Without them, two
    // compute stages with equal code and different work group sizes would get the same variant.
    for (const ByteView more : {record_bytes(source.compute), record_bytes(source.tessellation)})
        hash = nvn_gl_text_hash(hash, more);
    // The reference stays valid while make_variant runs, because inserting into a std::map moves
    // no elements and make_variant leaves this map alone. A failure stays as a null entry, which
    // reads as missing, so another stage with the same code tries again.
    std::shared_ptr<const Variant>& variant = variants_[{hash, source.code.size(), key}];
    if (variant)
        counts.add(Count::stages_by_code);
    else
        variant = make_variant(program, stage, key);
    return variant;
}

std::shared_ptr<const Variant> StageCache::make_variant(const nvn_program& program,
                                                        nvn_shader_stage stage,
                                                        const StageKey& key) {
    static LimitedLog untranslated(60), writes_storage(5);
    mx_stage_output facts = [&] {
        const ScopedActivity activity("shader translate (machine code to GLSL)");
        const ScopedTime time(TimeCategory::shader_translate);
        return translate(machine_code(program, stage), key, settings_, program.stage(stage).compute,
                         program.stage(stage).tessellation);
    }();
    // Takes the text out of the facts, which live as long as the variant and would otherwise keep
    // a copy of it for each one.
    const std::string glsl = std::exchange(facts.glsl, {});
    counts.add(glsl.empty() ? Count::stages_untranslatable : Count::stages_translated);
    if (glsl.empty()) {
        untranslated.print("nvn_gl: program #%d %s stage: machine code not translated: %s\n",
                           program.serial, name_of(stage), facts.fail_detail);
        return nullptr;
    }
    dump(program, stage, "glsl", {bytes_of(glsl)});

    std::shared_ptr<StageObject> object = object_of(program, stage, key, glsl);
    if (!object)
        return nullptr;
    // Set here and not in object_of, because an object that was preloaded from its binary, or
    // found by its text, may not have the text yet.
    if (settings_.pair_mode != 0)
        object->glsl = glsl;
    counts.add(Count::stages_accepted);
    if (stage == compute) {
        // A compute stage has no partner, so it is listed alone, with the mask that marks it as
        // compute.
        lists_.add_pair({.first = object->id, .mask = ListedPair::compute_mask});
    } else if (facts.sb_write_mask != 0) {
        writes_storage.print(
            "nvn_gl: program #%d %s stage writes storage buffers (mask 0x%x): results are not "
            "copied back to guest memory\n",
            program.serial, name_of(stage), facts.sb_write_mask);
    }
    return std::make_shared<Variant>(Variant{std::move(object), std::move(facts)});
}

std::shared_ptr<StageObject> StageCache::object_of(const nvn_program& program,
                                                   nvn_shader_stage stage, const StageKey& key,
                                                   std::string_view glsl) {
    const TextId id = text_id(stage, glsl);
    // Different machine code, or different keys, can lead to the same GLSL; such variants share
    // one object. Without sharing the map stays empty and this finds nothing.
    if (const auto known = objects_.find(id); known != objects_.end()) {
        counts.add(Count::stages_by_text);
        return known->second;
    }

    const ScopedActivity activity(store_.holds(id) ? "shader binary from disk (glProgramBinary)"
                                                   : compile_activities[std::to_underlying(stage)]);
    const ScopedTime time(TimeCategory::shader_compile);
    // Without sharing, the store that has no folder is used, so that the object is built from its
    // text and no file is involved.
    ObtainedProgram made =
        (settings_.share_stages ? store_ : no_files_).nvn_gl_compile_or_load(id, {stage, glsl});
    counts.add(Count::stages_built);
    counts.add(Count::binaries_loaded, made.loaded);
    counts.add(Count::binaries_saved, made.saved);
    counts.add(Count::binaries_refused, made.binary_refused);
    if (!made.program) {
        report_refusal(program, stage, glsl, made.log);
        return nullptr;
    }
    // Lists the key so that a worker can build this variant from the code alone. Only vertex and
    // fragment stages qualify, as workers translate without compute sizes or tessellation state.
    // The default key is left out: it is the one workers use for a whole program anyway.
    if (made.saved && stage <= fragment && key.variant != VariantKey{})
        lists_.add_variant(code_hash(machine_code(program, stage)), stage, key.variant);

    auto object =
        std::make_shared<StageObject>(StageObject{.program = std::move(made.program), .id = id});
    if (settings_.share_stages)
        objects_[id] = object;
    return object;
}

bool StageCache::nvn_gl_preload_stage_binary(TextId id) {
    // A length of 0 is the id of an absent stage, such as the fragment half of a pair that has
    // none. Objects already known are skipped, so false does not mean that the stage is
    // unavailable.
    if (!settings_.preload || !settings_.share_stages || id.length == 0 || objects_.contains(id))
        return false;
    Program program = store_.nvn_gl_load_program_binary(id).program;
    if (!program)
        return false;
    objects_[id] =
        std::make_shared<StageObject>(StageObject{.program = std::move(program), .id = id});
    return true;
}

void StageCache::dump(const nvn_program& program, nvn_shader_stage stage, const char* extension,
                      std::initializer_list<ByteView> parts) const {
    if (!settings_.dump_folder)
        return;
    Bytes contents;
    for (const ByteView part : parts)
        append(contents, part);
    // Program 12 gives a name that starts with b00012_. The key is not in it, so all variants of a
    // stage share one name for their GLSL.
    const auto name = fmt::format("b{:05}_{}.{}", program.serial, name_of(stage), extension);
    (void)write_file(*settings_.dump_folder / name, contents);
}

}  // namespace ks::gfx::gl
