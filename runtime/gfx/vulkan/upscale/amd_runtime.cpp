/*
 * Finds and opens AMD's loader library, resolves its five entry points, and translates the host's
 * image formats, images and messages to and from AMD's forms. load must succeed before the entry
 * points can be used, and its outcome is kept in library_ and calls_ for later calls. One format
 * table serves both the format lookup and the resource records. AMD's message callback carries no
 * user pointer, so upscaling and frame generation each have their own callback function and their
 * own static printer.
 */
#include "gfx/vulkan/upscale/amd_runtime.h"

#include <array>
#include <cwchar>

#include "base/utf8.h"
#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

struct FormatName {
    VkFormat format;
    std::uint32_t amd;
    std::uint32_t usage;
};

// Depth formats with and without stencil share a number (8 or 28) and differ only in usage. The
// size must match the rows: a spare row would be all zero and match VK_FORMAT_UNDEFINED.
constexpr std::array<FormatName, 13> format_names{{
    {VK_FORMAT_R8G8B8A8_UNORM, 10, 0},
    {VK_FORMAT_R8G8B8A8_SRGB, 12, 0},
    {VK_FORMAT_B8G8R8A8_UNORM, 14, 0},
    {VK_FORMAT_B8G8R8A8_SRGB, 15, 0},
    {VK_FORMAT_A2B10G10R10_UNORM_PACK32, 17, 0},
    {VK_FORMAT_R16G16_SFLOAT, 18, 0},
    {VK_FORMAT_R16G16B16A16_SFLOAT, 4, 0},
    {VK_FORMAT_B10G11R11_UFLOAT_PACK32, 16, 0},
    {VK_FORMAT_D16_UNORM, 23, amd::usage::depth_target},
    {VK_FORMAT_X8_D24_UNORM_PACK32, 8, amd::usage::depth_target},
    {VK_FORMAT_D32_SFLOAT, 28, amd::usage::depth_target},
    {VK_FORMAT_D24_UNORM_S8_UINT, 8, amd::usage::depth_stencil_target},
    {VK_FORMAT_D32_SFLOAT_S8_UINT, 28, amd::usage::depth_stencil_target},
}};

const FormatName* format_name(VkFormat format) {
    for (const FormatName& row : format_names)
        if (row.format == format)
            return &row;
    return nullptr;
}

// AMD's texts are wide characters: UTF-16 on Windows, whose pairs of surrogates make one letter.
// A surrogate without its partner becomes the replacement character.
std::string utf8_of(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        char32_t letter = static_cast<char32_t>(*text);
        // Reading one ahead stays in bounds: *text is not the terminator, so text[1] is at worst
        // the terminator itself.
        const char32_t next = static_cast<char32_t>(text[1]);
        if (sizeof(wchar_t) == 2 && letter >= 0xD800 && letter < 0xDC00 && next >= 0xDC00 &&
            next < 0xE000) {
            // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
            // then skips the second half.
            letter = 0x10000 + ((letter - 0xD800) << 10) + (next - 0xDC00);
            ++text;
        }
        const bool surrogate = letter >= 0xD800 && letter < 0xE000;
        // Where wchar_t has 4 bytes no pairs are joined, so surrogates are replaced one by one, as
        // are values past the end of Unicode.
        append_utf8(out, surrogate || letter > 0x10FFFF ? replacement_character : letter);
    }
    return out;
}

}  // namespace

AmdRuntime::AmdRuntime(AmdNames names, std::vector<Path> folders)
    : names_(names), finder_(names.loader, std::move(folders)) {}

// Returns nothing on success, else a text saying why. When the file is not found or does not open,
// library_ stays empty and the next call tries again.
std::optional<std::string> AmdRuntime::load() {
    const std::string missing =
        fmt::format("{} has no {} / {} / {} / {} / {}", names_.loader, names_.create,
                    names_.destroy, names_.query, names_.dispatch, names_.configure);
    // Once the library is open it is not opened again; a null dispatch marks an earlier call that
    // lacked entry points.
    if (library_)
        return calls_.dispatch ? std::nullopt : std::optional(missing);
    if (!finder_.find())
        return fmt::format(
            "no {} beside kestrel-launcher.exe (copy AMD's Vulkan DLLs there from the FSR SDK "
            "2.4.0 or a Vulkan game that has FSR 4, then start again)",
            names_.loader);
    // Its upscaler and frame-generation modules are beside it, and it loads them from there.
    Result<platform::Library> library =
        platform::Library::open_in_its_folder(*finder_.folder() / names_.loader);
    if (!library) {
        // The system's number where it gives one, else its text.
        const unsigned long code = platform::last_load_error();
        core::buffered_printf("nvn_vk_fsr4: LoadLibrary of %s: error %s\n", names_.loader,
                              code ? std::to_string(code) : library.error());
        return fmt::format("{} did not load", names_.loader);
    }
    library_.emplace(*std::move(library));
    const EntryPoint entries[] = {
        {names_.create, reinterpret_cast<void**>(&calls_.create)},
        {names_.destroy, reinterpret_cast<void**>(&calls_.destroy)},
        {names_.query, reinterpret_cast<void**>(&calls_.query)},
        {names_.dispatch, reinterpret_cast<void**>(&calls_.dispatch)},
        {names_.configure, reinterpret_cast<void**>(&calls_.configure)},
    };
    if (!take_entry_points(*library_, entries)) {
        // Some pointers may already be filled when another is missing. Clearing them all lets the
        // test of dispatch above stand for the whole set.
        calls_ = {};
        return missing;
    }
    return std::nullopt;
}

// False before a folder is found. The error_code form makes a file system failure count as "not
// there" instead of throwing.
bool AmdRuntime::beside(const char* file) const {
    std::error_code error;
    return finder_.folder() && std::filesystem::is_regular_file(*finder_.folder() / file, error);
}

std::string AmdRuntime::folder_text() const {
    return finder_.folder() ? finder_.folder()->string() : std::string();
}

// 0 stands for a format without a row; amd_resource returns nothing in that case.
std::uint32_t amd_surface_format(VkFormat format) {
    const FormatName* name = format_name(format);
    return name ? name->amd : 0;
}

std::optional<amd::Resource> amd_resource(const VendorImage& image, std::uint32_t state,
                                          bool unordered_access) {
    const FormatName* name = format_name(image.format);
    if (!name)
        return std::nullopt;
    std::uint32_t usage = name->usage;
    // Added to the table's usage, not put in its place: a depth image (4) with storage (2) gives
    // 6. Without storage on the image the caller's request is dropped.
    if (unordered_access && image.storage)
        usage |= amd::usage::unordered_access;
    // `state` is only recorded here; the caller must have the image in that state when AMD's code
    // uses it.
    return amd::Resource{.resource = reinterpret_cast<void*>(image.image),
                         .type = 2,
                         .format = name->amd,
                         .width = image.size.width,
                         .height = image.size.height,
                         .depth = 1,
                         .mips = 1,
                         .flags = 0,
                         .usage = usage,
                         .state = state,
                         .padding = 0};
}

void AmdMessages::print(std::uint32_t type, const wchar_t* text) {
    // fetch_add returns the count before this message, so those numbered 0 to cap - 1 are printed
    // and later ones dropped.
    if (seen_.fetch_add(1) >= cap)
        return;
    core::buffered_printf("%s: AMD's %s: %s\n", prefix_, type == 1 ? "warning" : "error",
                          utf8_of(text).c_str());
}

AmdMessages& upscale_messages() {
    // Made at the first call and never destroyed, so a message that comes while the process exits
    // still finds it.
    [[clang::no_destroy]] static AmdMessages messages("nvn_vk_fsr4");
    return messages;
}
AmdMessages& frame_generation_messages() {
    [[clang::no_destroy]] static AmdMessages messages("nvn_vk_fg");
    return messages;
}
void upscale_message(std::uint32_t type, const wchar_t* text) {
    upscale_messages().print(type, text);
}
void frame_generation_message(std::uint32_t type, const wchar_t* text) {
    frame_generation_messages().print(type, text);
}

}  // namespace ks::gfx::vk
