#include "base/hash.h"

#include <openssl/evp.h>

#include "base/text.h"

namespace ks {
namespace {

const EVP_MD* algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::md5: return EVP_md5();
    case DigestKind::sha1: return EVP_sha1();
    case DigestKind::sha256: return EVP_sha256();
    }
    std::unreachable();
}

}  // namespace

Hasher::Hasher(DigestKind kind)
    : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free),
      sound_(context_ && EVP_DigestInit_ex(context_.get(), algorithm(kind), nullptr) == 1) {}

Hasher& Hasher::update(ByteView bytes) {
    sound_ = sound_ && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
    return *this;
}

Result<Bytes> Hasher::finish() {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (!sound_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1)
        return fail("the digest could not be computed");
    digest.resize(size);
    return digest;
}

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
