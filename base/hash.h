// Message digests, computed by OpenSSL on Linux and by the system's own cryptography on Windows.
#pragma once

#include <memory>

#include "base/bytes.h"
#include "base/files.h"
#include "base/result.h"

namespace ks {

enum class DigestKind { md5, sha1, sha256 };

// One digest over bytes that arrive in pieces.
class Hasher {
public:
    explicit Hasher(DigestKind kind = DigestKind::sha256);

    Hasher& update(ByteView bytes);

    // Fails when the library refused any step, as it refuses MD5 on a system in FIPS mode.
    Result<Bytes> finish();

private:
    struct Context;  // the library's own state
    std::unique_ptr<Context, void (*)(Context*)> context_;
    bool sound_;
};

// SHA-256 is part of every configuration of the library, so this cannot fail.
Bytes sha256(ByteView bytes);

// The digest of a file of any size, as 64 lower-case hexadecimal digits.
Result<std::string> sha256_file(const Path& path);

}  // namespace ks
