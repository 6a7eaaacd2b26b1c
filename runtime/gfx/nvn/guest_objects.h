// The game's NVN objects that stand for a host record, and the arguments that need care.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/guest.h"
#include "gfx/model/commands.h"

namespace ks::nvn {

using core::GuestAddress;

struct nvn_cmdbuf;
struct nvn_queue;
struct nvn_window;

inline bool in_game_image(GuestAddress address) {
    constexpr std::uint64_t image_window = 256 << 20;
    return address - core::image_base < image_window;
}

consteval std::uint32_t tag_of(const char (&letters)[5]) {
    return letters[0] | letters[1] << 8 | letters[2] << 16 | letters[3] << 24;
}

// The beginning of the storage that the game sets aside for an object.
template <class Record, std::uint32_t expected_tag>
class GuestObject {
public:
    // Null before the object is initialised and after it is finalized.
    Record* record() const { return tag_ == expected_tag ? record_ : nullptr; }

    Record& attach(Record& record) {
        record_ = &record;
        tag_ = expected_tag;
        return record;
    }

    // The record, which the object no longer stands for.
    Record* detach() {
        Record* const former = record();
        if (former)
            tag_ = 0;
        return former;
    }

    GuestAddress address() const { return core::guest_address(this); }

private:
    Record* record_ = nullptr;
    std::uint32_t tag_ = 0;
};

using CommandBufferObject = GuestObject<nvn_cmdbuf, tag_of("NVCD")>;
using ProgramObject = GuestObject<gfx::nvn_program, tag_of("NVPR")>;
using QueueObject = GuestObject<nvn_queue, tag_of("NVQU")>;
using SamplerPoolObject = GuestObject<gfx::nvn_sampler_pool, tag_of("NVSP")>;
using SyncObject = GuestObject<gfx::nvn_sync, tag_of("NVSY")>;
using TextureObject = GuestObject<gfx::nvn_texture, tag_of("NVTX")>;
using TexturePoolObject = GuestObject<gfx::nvn_texture_pool, tag_of("NVTP")>;
using WindowObject = GuestObject<nvn_window, tag_of("NVWN")>;

template <class Record, std::uint32_t tag>
Record* record_of(const GuestObject<Record, tag>* object) {
    return object ? object->record() : nullptr;
}

// A structure that the game passes by address; zeros where it passes none.
template <class T>
T copy_of(const T* given) {
    const std::array<std::uint8_t, sizeof(T)> zeros{};
    return load<T>(given ? static_cast<const void*>(given) : zeros.data());
}

// A result that the game may not have asked for.
template <class T>
void write_out(T* place, const std::type_identity_t<T>& value) {
    if (place)
        store(place, value);
}

inline gfx::ViewedTexture viewed(const TextureObject* texture, const gfx::nvn_texture_view* view) {
    return {record_of(texture), copy_of(view)};
}

// An NVNboolean, of which only the lowest bit counts.
struct Boolean {
    std::uint8_t bits;

    operator bool() const { return bits & 1; }
};

// Owns the records that only the front end looks at.
template <class Record>
class RecordOwner {
public:
    Record& make() {
        auto record = std::make_unique<Record>();
        Record& made = *record;
        const std::lock_guard hold(lock_);
        records_[&made] = std::move(record);
        return made;
    }

    void destroy(const Record* record) {
        const std::lock_guard hold(lock_);
        records_.erase(record);
    }

private:
    std::mutex lock_;
    std::unordered_map<const Record*, std::unique_ptr<Record>> records_;
};

}  // namespace ks::nvn
