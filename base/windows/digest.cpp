// Digests by the system's cryptography (CNG).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "base/hash.h"

namespace ks {
namespace {

const wchar_t* algorithm(DigestKind kind) {
    switch (kind) {
    case DigestKind::md5: return BCRYPT_MD5_ALGORITHM;
    case DigestKind::sha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::sha256: return BCRYPT_SHA256_ALGORITHM;
    }
    std::unreachable();
}

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

struct Hasher::Context {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~Context() {
        if (hash)
            ::BCryptDestroyHash(hash);
        if (provider)
            ::BCryptCloseAlgorithmProvider(provider, 0);
    }
};

Hasher::Hasher(DigestKind kind)
    : context_(new Context, [](Context* context) { delete context; }),
      sound_(succeeded(
                 ::BCryptOpenAlgorithmProvider(&context_->provider, algorithm(kind), nullptr, 0)) &&
             succeeded(::BCryptCreateHash(context_->provider, &context_->hash, nullptr, 0, nullptr,
                                          0, 0))) {}

Hasher& Hasher::update(ByteView bytes) {
    // One call takes at most 4 GiB.
    constexpr std::size_t piece = 1u << 30;
    for (std::size_t done = 0; sound_ && done < bytes.size(); done += piece) {
        const auto size = static_cast<ULONG>(std::min(piece, bytes.size() - done));
        sound_ = succeeded(::BCryptHashData(
            context_->hash, const_cast<std::uint8_t*>(bytes.data() + done), size, 0));
    }
    return *this;
}

Result<Bytes> Hasher::finish() {
    DWORD size = 0;
    ULONG written = 0;
    if (sound_)
        sound_ = succeeded(::BCryptGetProperty(context_->hash, BCRYPT_HASH_LENGTH,
                                               reinterpret_cast<PUCHAR>(&size), sizeof size,
                                               &written, 0));
    Bytes digest(size);
    if (!sound_ || !succeeded(::BCryptFinishHash(context_->hash, digest.data(), size, 0)))
        return fail("the digest could not be computed");
    return digest;
}

}  // namespace ks
