#include "compile/image_reader.h"

#include <algorithm>
#include <memory>

#include "base/hash.h"
#include "base/text.h"
#include "lifter/image.h"

namespace ks::compile {

Result<ImageBytes> image_bytes(const Path& elf) {
    Bytes file = KS_TRY(about(elf, read_file(elf)));
    const auto image = std::make_shared<const lifter::Image>(
        KS_TRY(about(elf, lifter::load_image(std::move(file)))));
    // Tables are read only past the text, so that a change of instructions alone, which the
    // lifted files show themselves, leaves the other files' objects as they are.
    const ByteView memory = image->memory();
    const auto text = std::min(
        static_cast<std::size_t>(std::max<std::int64_t>(image->text_size, 0)), memory.size());
    Hasher hasher;
    hasher.update(bytes_of(fmt::format("{}:", text))).update(memory.subspan(text));
    const std::string digest = hex(KS_TRY(hasher.finish()));
    const auto read = [image](std::uint64_t address, int size) -> std::optional<std::uint64_t> {
        const ByteView memory = image->memory();
        const auto base = static_cast<std::uint64_t>(image->base);
        if (address < static_cast<std::uint64_t>(image->text_end()) || address < base ||
            address - base > memory.size() ||
            memory.size() - (address - base) < static_cast<std::uint64_t>(size))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int byte = size; byte-- > 0;)
            value = value << 8 | memory[address - base + static_cast<std::uint64_t>(byte)];
        return value;
    };
    return ImageBytes{.read = read, .digest = digest};
}

}  // namespace ks::compile
