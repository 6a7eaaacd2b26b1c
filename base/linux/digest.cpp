// Digests by OpenSSL.
#include <openssl/evp.h>

#include "base/hash.h"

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

struct Hasher::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Hasher::Hasher(DigestKind kind)
    : context_(new Context, [](Context* context) { delete context; }),
      sound_(context_->digest &&
             EVP_DigestInit_ex(context_->digest, algorithm(kind), nullptr) == 1) {}

Hasher& Hasher::update(ByteView bytes) {
    sound_ = sound_ && EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()) == 1;
    return *this;
}

Result<Bytes> Hasher::finish() {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (!sound_ || EVP_DigestFinal_ex(context_->digest, digest.data(), &size) != 1)
        return fail("the digest could not be computed");
    digest.resize(size);
    return digest;
}

}  // namespace ks
