// Random identifiers, SHA-1 and MD5.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "base/hash.h"
#include "core/abort_report.h"
#include "os/random.h"
#include "platform/random.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

using Uuid = std::array<std::uint8_t, 16>;

Uuid generate_uuid(const Ctx& c) {
    Uuid uuid;
    // The sources are tried in turn: the fixed seed, then the system's random bytes, and std::rand
    // only when both have given nothing.
    if (!os::fixed_seed_bytes(uuid, "nn::crypto / uuid random bytes", c.x[core::link_register]) &&
        !platform::random_bytes(uuid))
        std::ranges::generate(uuid, std::rand);
    // The version and the variant of a random UUID (RFC 4122).
    uuid[6] = (uuid[6] & 0x0F) | 0x40;
    // Keeps the low six bits and sets the top two to 10, so 0xFF becomes 0xBF and 0x00 becomes
    // 0x80.
    uuid[8] = (uuid[8] & 0x3F) | 0x80;
    return uuid;
}

// A digest that the system failed to give is zeros, as the console's would be: the game hears of no
// failure.
void write_digest(const Result<Bytes>& digest, std::size_t size, std::uint8_t* out,
                  std::size_t room) {
    // A small buffer gets the front of the digest, and a large one keeps its tail: SHA-1 writes 16
    // bytes into a room of 16, and 20 into a room of 32.
    const std::size_t written = std::min(room, size);
    // The size is compared as well, so that the copy cannot read past the end of a shorter digest.
    if (digest && digest->size() == size)
        std::copy_n(digest->begin(), written, out);
    else
        std::fill_n(out, written, 0);
}

void generate_sha1(std::uint8_t* out, std::size_t room, const std::uint8_t* data,
                   std::size_t size) {
    constexpr std::size_t sha1_size = 20;
    write_digest(Hasher(DigestKind::sha1).update({data, size}).finish(), sha1_size, out, room);
}

// The digest can be read again and again, but takes no more data once it has been.
class Md5 {
public:
    static constexpr std::size_t digest_size = 16;

    void update(ByteView data) {
        // Once digest_ is set the hasher has been finished, so later data is dropped.
        if (!digest_)
            hasher_.update(data);
    }

    // Finishes the hasher on the first call only. The result is kept, a failure included, and the
    // same one is returned from then on.
    const Result<Bytes>& digest() { return digest_ ? *digest_ : digest_.emplace(hasher_.finish()); }

private:
    Hasher hasher_{DigestKind::md5};
    // The optional tells whether the hash was finished, and the Result inside it whether that
    // succeeded.
    std::optional<Result<Bytes>> digest_;
};

// By the address of the guest's object, whose own bytes are not used.
class Md5Table {
public:
    static constexpr std::size_t capacity = 64;

    bool start(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        // At capacity an object already in the table may still start again, since that replaces
        // its entry and adds none.
        if (digests_.size() == capacity && !digests_.contains(object))
            return false;
        // A new Md5 and not a reset one: whoever found the old one before keeps it alive through
        // the shared pointer.
        digests_[object] = std::make_shared<Md5>();
        return true;
    }

    // Returns shared ownership, so forget can erase the entry while another thread still hashes.
    // The lock covers the map and not the Md5, so calls on one object must not overlap.
    std::shared_ptr<Md5> find(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        const auto found = digests_.find(object);
        return found == digests_.end() ? nullptr : found->second;
    }

    void forget(GuestAddress object) {
        const std::scoped_lock lock(mutex_);
        digests_.erase(object);
    }

private:
    std::mutex mutex_;
    std::map<GuestAddress, std::shared_ptr<Md5>> digests_;
};

// Its destructor does not run at exit, so a thread that is still hashing then finds the table
// intact.
[[clang::no_destroy]] Md5Table md5_table;

void md5_initialize(const Ctx& c, GuestAddress object) {
    if (!md5_table.start(object)) {
        core::guest_abort_report(c, "nn::crypto Md5Impl: more than %d hashes in progress",
                                 Md5Table::capacity);
    }
}

void md5_update(GuestAddress object, const std::uint8_t* data, std::size_t size) {
    // Data for an object that was not started, or is already destroyed, is ignored.
    if (const auto md5 = md5_table.find(object))
        md5->update({data, size});
}

void md5_get_hash(GuestAddress object, std::uint8_t* out, std::size_t room) {
    const auto md5 = md5_table.find(object);
    // An unknown object gets a blank digest of the full 16 bytes, which passes the size check in
    // write_digest like a real one.
    write_digest(md5 ? md5->digest() : Bytes(Md5::digest_size), Md5::digest_size, out, room);
}

void md5_destroy(GuestAddress object) { md5_table.forget(object); }

constexpr host_handler_entry handlers[] = {
    {"nn::util::GenerateUuid", handler<generate_uuid>},
    {"nn::crypto::GenerateSha1Hash", handler<generate_sha1>},
    {"nn::crypto::detail::Md5Impl::Initialize", handler<md5_initialize>},
    {"nn::crypto::detail::Md5Impl::Update", handler<md5_update>},
    {"nn::crypto::detail::Md5Impl::GetHash", handler<md5_get_hash>},
    {"nn::crypto::detail::Md5Impl::~Md5Impl", handler<md5_destroy>},
};

}  // namespace

core::HandlerTable digest_handlers() { return handlers; }

}  // namespace ks::app
