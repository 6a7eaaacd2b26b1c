#include "base/hash.h"

#include "base/text.h"

namespace ks {

Bytes sha256(ByteView bytes) { return Hasher().update(bytes).finish().value(); }

Result<std::string> sha256_file(const Path& path) {
    constexpr std::size_t block_size = 1 << 20;
    File file = KS_TRY(File::open(path));
    const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
    Hasher hasher;
    while (const std::size_t size = KS_TRY(file.read({block.get(), block_size})))
        hasher.update({block.get(), size});
    return hex(KS_TRY(hasher.finish()));
}

}  // namespace ks
