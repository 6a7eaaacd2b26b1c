/*
 * Starts a device and a front end on the given renderer and then reaches them as a game would, by
 * looking up entry points by name and calling them on a guest thread. Objects are made from zeroed
 * storage that the driver owns, most of them by filling a builder and initializing from it.
 * Commands gather in one command buffer, which is closed, submitted and reopened on the one queue.
 */
#include "tests/runtime/gfx/support/nvn_driver.h"

#include "gfx/nvn/procedures.h"
#include "tests/support/support.h"

namespace ks::test {

// The lookup is repeated on each call and goes through the bootstrap function, so the constructor
// must register that before it makes its first call.
core::GuestAddress NvnCaller::address_of(const std::string& name) {
    return thread_.call<core::GuestAddress>("nvnBootstrapLoader", name.c_str());
}

// Members are built in the order the header declares them: the host before the device that refers
// to it, and the device before the front end. The sdk function runs after game_ exists, which lets
// it make guest functions.
NvnDriver::NvnDriver(std::unique_ptr<gfx::Renderer> renderer, std::unique_ptr<gfx::Host> host,
                     const std::function<nvn::SdkFacts()>& sdk)
    : game_({"nvnBootstrapLoader"}),
      host_(std::move(host)),
      device_(must(gfx::Device::nvn_renderer_start(std::move(renderer), *host_))),
      front_end_(*device_, sdk ? sdk() : nvn::SdkFacts{}, nvn::Settings::from_environment()) {
    nvn::nvn_register_bootstrap();
    queue_ = initialized("Queue", defaults("QueueBuilder"));
    command_buffer_ = initialized("CommandBuffer");
    command("BeginRecording");
}

// A deque does not move its elements when it grows, so the addresses handed out stay valid. Each
// object is 32 words of 8 bytes, zeroed.
NvnObject NvnDriver::object() { return core::guest_address(&objects_.emplace_back()); }

std::span<std::uint8_t> NvnDriver::memory(std::size_t size) {
    // A size of zero still maps one page, while the span returned keeps the size asked for.
    const std::size_t pages = align_up(std::max<std::size_t>(size, 1), platform::page_size);
    return {memory_.emplace_back(must(platform::Mapping::allocate(pages))).data(), size};
}

std::uint8_t* NvnDriver::copy_of(ByteView bytes) {
    std::uint8_t* const copy = memory(bytes.size()).data();
    std::ranges::copy(bytes, copy);
    return copy;
}

NvnObject NvnDriver::defaults(const std::string& kind) {
    const NvnObject made = object();
    call("nvn" + kind + "SetDefaults", made);
    return made;
}

NvnObject NvnDriver::memory_pool(std::span<std::uint8_t> memory) {
    const NvnObject builder = defaults("MemoryPoolBuilder");
    call("nvnMemoryPoolBuilderSetStorage", builder, memory.data(), memory.size());
    return initialized("MemoryPool", builder);
}

NvnObject NvnDriver::texture(gfx::TextureDescription d) {
    // Must come before the storage size is computed, since that uses the depth too.
    d.depth = std::max(d.depth, 1);
    // The pool includes the offset, so that the texture fits behind it: an offset of 512 and a
    // layout of 4096 bytes need 4608.
    if (d.pool == 0 && d.packaged_data == 0)
        d.pool = memory_pool(memory(d.offset + gfx::nvn_texture_storage_size(d).layout_size));

    const NvnObject builder = defaults("TextureBuilder");
    const auto set = [&](const char* property, auto... values) {
        call(std::string("nvnTextureBuilderSet") + property, builder, values...);
    };
    set("Flags", d.flags);
    set("Target", d.target);
    set("Format", d.format);
    set("Size3D", d.width, d.height, d.depth);
    set("Levels", d.levels);
    set("Samples", d.samples);
    set("DepthStencilMode", d.depth_stencil_mode);
    set("Swizzle", d.swizzle[0], d.swizzle[1], d.swizzle[2], d.swizzle[3]);
    set("Storage", d.pool, d.offset);
    set("PackagedTextureData", d.packaged_data);
    set("PackagedTextureLayout", d.has_packaged_layout ? d.packaged_layout.data() : nullptr);
    set("Stride", d.stride);
    set("GLTextureName", d.gl_name);
    return initialized("Texture", builder);
}

std::span<std::uint8_t> NvnDriver::storage_of(NvnObject texture) {
    const gfx::nvn_texture& record = *core::guest_pointer<nvn::TextureObject>(texture)->record();
    return {core::guest_pointer<std::uint8_t>(record.data_address()), record.layout_size};
}

// Written with the format's own offsets, so that it tests the parser.
ShaderSections NvnDriver::sections_of(const ShaderSource& source) {
    Bytes data;
    // A compute stage has no header, so its code starts at offset 0 of the data section.
    if (!source.compute) {
        append_record(data, gfx::data_section_magic);
        data.resize(gfx::data_header_size);
    }
    append(data, source.code);
    // The padding puts the constants on a multiple of 256: 300 bytes of header and code move them
    // to 512.
    data.resize(align_up(data.size(), 256));
    const std::size_t constants_offset = data.size();
    append(data, source.constants);

    Bytes control(gfx::control_section_size);
    const auto put = [&](std::size_t offset, std::uint32_t word) { store(&control[offset], word); };
    put(0, gfx::control_section_magic);
    // Taken before the text is appended, so this is the offset at which the text begins.
    put(20, control.size());
    put(24, source.text.size());
    put(1784, source.code.size());
    put(1788, source.constants.size());
    put(1792, constants_offset);
    put(1812, source.compute ? 5 : 0);
    store(&control[1848], source.tessellation);
    store(&control[1864], source.compute.value_or(gfx::ComputeSizes{}));
    append(control, bytes_of(source.text));
    return {copy_of(data), copy_of(control)};
}

NvnObject NvnDriver::program(std::initializer_list<ShaderSource> stages) {
    std::vector<ShaderSections> sections;
    for (const ShaderSource& source : stages)
        sections.push_back(sections_of(source));
    const NvnObject made = initialized("Program");
    // The array of sections is gone after this function returns, but the memory its pointers lead
    // to lasts as long as the driver.
    call("nvnProgramSetShaders", made, sections.size(), sections.data());
    return made;
}

NvnObject NvnDriver::window(std::span<const NvnObject> textures) {
    const NvnObject builder = defaults("WindowBuilder");
    call("nvnWindowBuilderSetTextures", builder, textures.size(), textures.data());
    return initialized("Window", builder);
}

gfx::CommandHandle NvnDriver::end_recording() {
    const auto handle = command<gfx::CommandHandle>("EndRecording");
    // Reopened at once, so that command() can be called right after a submission.
    command("BeginRecording");
    return handle;
}

void NvnDriver::submit() {
    const gfx::CommandHandle handle = end_recording();
    call("nvnQueueSubmitCommands", queue_, 1, &handle);
}

void NvnDriver::submit_and_finish() {
    submit();
    call("nvnQueueFinish", queue_);
}

}  // namespace ks::test
