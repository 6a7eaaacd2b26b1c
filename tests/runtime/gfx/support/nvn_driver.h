// Plays the game's part towards the NVN front end and a renderer, without a game library.
//
//     test::NvnDriver nvn(std::make_unique<SomeRenderer>());
//     const test::NvnObject target = nvn.texture({.format = 37, .width = 64, .height = 64});
//     nvn.command("SetRenderTargets", 1, &target, nullptr, nullptr, nullptr);
//     nvn.command("ClearColor", 0, color.data(), 0xF);
//     nvn.submit();
//     nvn.call("nvnTextureReadTexels", target, nullptr, &region, pixels.data());
#pragma once

#include <deque>
#include <memory>
#include <span>

#include "gfx/nvn/front_end.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/support/guest.h"

namespace ks::test {

// The address of the game's storage for an object of any kind.
using NvnObject = core::GuestAddress;

// A stage as the game's shader compiler would deliver it.
struct ShaderSource {
    ByteView code;  // from the program header on, which tells the stage, unless it is `compute`
    ByteView constants;
    std::string_view text;
    std::optional<gfx::ComputeSizes> compute;
    gfx::TessellationState tessellation;
};

// An element of the array that nvnProgramSetShaders takes.
struct ShaderSections {
    std::uint8_t* data;
    std::uint8_t* control;
};

// Calls entry points by name, as a game thread of its own.
class NvnCaller {
public:
    template <class R = void, class... Args>
    R call(const std::string& name, Args... arguments) {
        static_assert(!(std::same_as<Args, double> || ...), "NVN takes floats");
        return thread_.call<R>(address_of(name), arguments...);
    }

    // What the game gets when it asks for the name.
    core::GuestAddress address_of(const std::string& name);

    Ctx& ctx() { return thread_.ctx(); }

private:
    GuestThread thread_;
};

// One at a time. The front end reads its switches from the environment when the driver is made.
class NvnDriver : public NvnCaller {
public:
    // Throws when the renderer does not start. `sdk` may make guest functions.
    explicit NvnDriver(std::unique_ptr<gfx::Renderer> renderer,
                       std::unique_ptr<gfx::Host> host = std::make_unique<gfx::Host>(),
                       const std::function<nvn::SdkFacts()>& sdk = {});

    gfx::Device& device() { return *device_; }

    // Zeroed, and kept for as long as the driver. Memory is whole pages.
    NvnObject object();
    std::span<std::uint8_t> memory(std::size_t size);
    std::uint8_t* copy_of(ByteView bytes);

    // An object of a kind such as "BlendState" or "TextureBuilder", after its SetDefaults.
    NvnObject defaults(const std::string& kind);

    // An object of a kind such as "Sync" or "Sampler", after its Initialize with the arguments.
    template <class... Args>
    NvnObject initialized(const std::string& kind, Args... arguments) {
        const NvnObject made = object();
        call("nvn" + kind + "Initialize", made, arguments...);
        return made;
    }

    NvnObject memory_pool(std::span<std::uint8_t> memory);

    // The description goes through a builder. One that names no storage gets a pool of its own.
    NvnObject texture(gfx::TextureDescription description);
    std::span<std::uint8_t> storage_of(NvnObject texture);

    ShaderSections sections_of(const ShaderSource& source);
    NvnObject program(std::initializer_list<ShaderSource> stages);

    NvnObject window(std::span<const NvnObject> textures);

    // The driver's own queue, and its command buffer, which is always recording.
    NvnObject queue() const { return queue_; }
    NvnObject command_buffer() const { return command_buffer_; }

    // Calls "nvnCommandBuffer" + `name` on that command buffer.
    template <class R = void, class... Args>
    R command(const std::string& name, Args... arguments) {
        return call<R>("nvnCommandBuffer" + name, command_buffer_, arguments...);
    }

    gfx::CommandHandle end_recording();

    // Ends the recording and submits it; the second form also waits for the renderer to finish.
    void submit();
    void submit_and_finish();

private:
    Guest game_;
    std::deque<std::array<std::uint64_t, 32>> objects_;
    std::vector<platform::Mapping> memory_;
    std::unique_ptr<gfx::Host> host_;
    std::unique_ptr<gfx::Device> device_;
    nvn::FrontEnd front_end_;
    NvnObject queue_;
    NvnObject command_buffer_;
};

}  // namespace ks::test
