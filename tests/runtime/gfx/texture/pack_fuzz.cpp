// The input is both the index and the pack file "p". Whatever is read must have its stated size.
#include <cstdlib>

#include "gfx/texture/pack.h"

using namespace ks;
using namespace ks::texture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFolder folder = TempFolder::create("ksfuzz_").value();
    const ByteView input(data, size);
    if (!write_file(folder / pack_index_name, input) || !write_file(folder / "p", input))
        std::abort();

    const TexturePack pack = TexturePack::open(folder.path());
    const Result<PackEntry> e = input.read<PackEntry>(sizeof(PackHeader) + sizeof(PackFileName));
    const PackEntry* found =
        e ? pack.find({e->key, e->guest_size, e->format, e->width, e->height, e->levels, e->layers})
          : nullptr;
    if (found)
        if (const Result<Bytes> read = pack.read(*found); read && read->size() != found->size)
            std::abort();
    return 0;
}
