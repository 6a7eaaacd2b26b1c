/*
 * Maps the guest image at image_base, fills it from the file, relocates it in place and makes its
 * front part read-only. image_load runs these steps in that order, because each works on the bytes
 * the previous one left in the mapping. Relocation takes the game's own symbols from
 * game_library() and the rest from import_table(), so imports must be bound before the load. A
 * failing step ends the load through its Result, and the mappings are kept only after every step
 * has succeeded.
 */
#include "core/loader.h"

#include <algorithm>

#include "base/env.h"
#include "core/crash_report.h"
#include "core/function_table.h"
#include "core/import_table.h"
#include "core/relocations.h"
#include "core/trace.h"
#include "platform/virtual_memory.h"

namespace ks::core {
namespace {

using platform::Mapping;

// The file's bytes from here on land at offset 0 of the image; those before it are not loaded.
constexpr std::uint64_t image_file_offset = 0x1000;

void print_host_addresses() {
    const std::span<const FnEntry> functions = function_table().in_host_order();
    std::size_t out_of_order = 0;
    // Starting at 1 leaves an empty or one-entry table with nothing to compare. Two neighbours at
    // the same address count as out of order too.
    for (std::size_t i = 1; i < functions.size(); ++i)
        out_of_order += host_address_of(functions[i - 1]) >= host_address_of(functions[i]);
    buffered_printf("host address table: %d entries, %d out of order, span %p..%p\n",
                    functions.size(), out_of_order,
                    functions.empty() ? nullptr : functions.front().fn,
                    functions.empty() ? nullptr : functions.back().fn);
}

Result<> read_image(const Path& path, std::span<std::uint8_t> image, std::uint64_t stored_size) {
    const Result<File> file = File::open(path);
    if (!file)
        return fail("cannot open {}", path);
    // Bounds the read to the mapping. A stored_size larger than the image still fails below,
    // because the number of bytes read is compared with stored_size itself and not with the
    // clipped length.
    const auto stored = image.first(std::min(stored_size, image.size()));
    if (file->read_at(image_file_offset, stored).value_or(0) != stored_size)
        return fail("short read on image");
    return {};
}

Result<> relocate_image(std::span<std::uint8_t> image, const GameLibrary& library) {
    const ImageLayout& layout = library.layout;
    std::uint64_t own = 0, imported = 0, weak = 0;
    const auto resolve = [&](std::uint32_t index) -> Result<std::optional<GuestAddress>> {
        const auto symbol =
            ByteView(image).read<ElfSymbol>(layout.symbol_table + index * sizeof(ElfSymbol));
        // The index must exist on both sides: the image's symbol tells whether it is weak, the
        // library's whether it is defined and where. Symbol 3, for instance, is read 72 bytes past
        // symbol_table, at 24 bytes a symbol.
        if (!symbol || index >= library.dyn_syms.size())
            return fail("relocation against symbol {}, which the image does not have", index);
        if (library.dyn_syms[index].defined) {
            ++own;
            return image_base + library.dyn_syms[index].value;
        }
        const Import& import = import_table().slot(index);
        if (symbol->is_weak() && !import.data_redirect) {
            ++weak;
            return 0;
        }
        ++imported;
        return import.target_address();
    };
    // The resolver runs once per relocation, so its counters count uses and not symbols: one
    // import with five relocations adds five. They are complete only after this call.
    const RelocationCounts counts =
        KS_TRY(relocate(image, {layout.relocations, layout.plt_relocations}, resolve));

    buffered_printf(
        "image mapped at 0x%llx: %llu relative relocations, %llu to own symbols, %llu to imported "
        "symbols, %llu to undefined weak symbols (null), %llu unhandled\n",
        image_base, counts.relative, own, imported, weak, counts.unhandled);
    buffered_printf("lifted functions: %d   dynamic symbols: %d\n", library.fn_table.size(),
                    library.dyn_syms.size());
    return {};
}

Result<> protect_image(std::uint64_t read_only_end) {
    if (!platform::protect(image_base, read_only_end, platform::Access::read))
        return fail("cannot protect the image's text and read-only data");
    buffered_printf(
        "image protection: 0x%llx..0x%llx read-only (text, read-only data), data and bss "
        "read-write\n",
        image_base, image_base + read_only_end);
    return {};
}

}  // namespace

Result<> image_load(const Path& main_elf, const Path& trace_file) {
    const GameLibrary& library = game_library();
    print_host_addresses();
    trace_open(trace_file);
    install_crash_report();

    Result<Mapping> image = Mapping::allocate_at(image_base, library.layout.image_size);
    if (!image)
        return fail("cannot map guest image at {:#x}", image_base);
    // An imported variable that nobody provides reads as zero bytes here.
    Result<Mapping> stubs =
        Mapping::allocate_at(import_stub_base, library.dyn_syms.size() * import_stub_size);
    if (!stubs)
        return fail("cannot map import area");

    // Spans the whole image_size and not just the part stored in the file, so that relocations may
    // also write to the tail.
    const std::span bytes(image->data(), library.layout.image_size);
    // Must precede relocation, which finds its tables and symbols in these bytes and whose stored
    // addresses a later read would overwrite.
    KS_TRY(read_image(main_elf, bytes, library.layout.file_image));
    KS_TRY(relocate_image(bytes, library));
    if (!env::is_set("KS_NO_PROTECT"))
        KS_TRY(protect_image(library.layout.read_only_end));
    image->keep();
    stubs->keep();
    return {};
}

}  // namespace ks::core
