/*
 * Connects the game's movie classes to the host's Extractor and Decoder. movie_install() creates
 * the shared Library, with one table of guest addresses per class, and registers the named
 * handlers. A constructor handler then writes a table and a new record into the game's object, and
 * virtual calls on it arrive through the slots. Buffers and MediaData have no such table; their
 * methods are reached by name and work directly on the game's memory.
 */
#include <atomic>

#include "core/registry.h"
#include "core/trace.h"
#include "services/movie/decoder.h"
#include "services/movie/extractor.h"
#include "services/movie/game_reader.h"
#include "services/movie/guest_object.h"
#include "services/movie/movie.h"

namespace ks::movie {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::handler;

// Everything the handlers share. The tables are const because each game object points into their
// storage, so they must neither move nor change while such an object exists.
struct Library {
    const Hooks hooks;
    const Settings settings;
    const std::vector<GuestAddress> extractor_table;
    const std::vector<GuestAddress> decoder_table;

    // The game may set these from one thread while another reads them, hence the atomics. Zero
    // means that no free function was given.
    std::atomic<GuestAddress> free_function = 0;
    std::atomic<GuestAddress> allocator_user = 0;
    std::atomic<int> thread_priority = 0;
};

std::unique_ptr<Library> library;

void set_allocator(GuestAddress allocate, GuestAddress free, GuestAddress reallocate,
                   GuestAddress user) {
    // Of the four values just these two are kept, for release_buffer(); the others are logged.
    library->free_function = free;
    library->allocator_user = user;
    buffered_printf("movie: SetAllocator(alloc %llx, free %llx, realloc %llx, user %llx)\n",
                    allocate, free, reallocate, user);
}

// The priority is remembered so that the game can read it back, and is applied to no thread here.
void set_thread_priority(int priority) { library->thread_priority = priority; }
int get_thread_priority() { return library->thread_priority; }

void construct_empty_buffer(Buffer& buffer) { buffer = {}; }

void construct_buffer(Buffer& buffer, std::uint8_t* data, std::uint64_t capacity) {
    // Members not named here take their default values, whatever the memory held before.
    buffer = {.capacity = capacity, .data = data};
}

// The host never gives a buffer memory of its own, so only the game's can be there to free.
void release_buffer(Ctx& c, Buffer& buffer) {
    const GuestAddress free = library->free_function;
    // Memory is freed when the buffer is marked as holding the game allocator's memory, has data,
    // and a free function is known. Data passed to the constructor is not marked that way by it.
    if (buffer.owner == Buffer::Owner::game_allocator && buffer.data && free != 0)
        core::call_guest(c, free, buffer.data, library->allocator_user.load());
    // Clearing both members makes a second release do nothing, which matters because
    // get_input_buffer() releases a buffer that the game will later destroy.
    buffer.data = nullptr;
    buffer.owner = Buffer::Owner::nobody;
}

void set_range(Buffer& buffer, int offset, int size) {
    buffer.offset = offset;
    buffer.size = size;
}

int buffer_size(const Buffer& buffer) { return buffer.size; }
int buffer_offset(const Buffer& buffer) { return buffer.offset; }

// The game supplies the memory and calls its constructor and destructor by name, so the host's
// object inside is begun and ended by hand.
void construct_media_data(MediaData& data) { data.construct(); }
void destroy_media_data(MediaData& data) { data.destroy(); }
void clear_media_data(MediaData& data) { data.assign({}); }

template <class Integer>
bool find_integer(const MediaData& data, const char* key, Integer* out) {
    // Integers are looked up as 64 bits for both FindInt32 and FindInt64, and the value is
    // narrowed on the way out. A null key counts as not found.
    const auto* const value = key ? data.find<std::int64_t>(key) : nullptr;
    if (value && out)
        *out = static_cast<Integer>(*value);
    // The answer tells whether the key exists, even if out is null and nothing was written.
    return value != nullptr;
}

bool find_string(const MediaData& data, const char* key, const char** out) {
    const auto* const value = key ? data.find<std::string>(key) : nullptr;
    // The game gets a pointer to the text of the stored string, not a copy, so it is valid only as
    // long as that string is left unchanged.
    if (value && out)
        *out = value->c_str();
    return value != nullptr;
}

// The name of a number that counts from 1.
const char* name_of(unsigned number, std::initializer_list<const char*> names) {
    // With mp4, mkv and webm, 2 gives "mkv", while 0 and 4 give "?".
    return number >= 1 && number <= names.size() ? names.begin()[number - 1] : "?";
}

// Adds a place on the heap for the bytes that arrive during guest calls, where a local variable is
// not allowed. destroy() deletes through this type, so Extractor needs no virtual destructor.
struct ExtractorRecord : Extractor {
    using Extractor::Extractor;

    Bytes incoming;  // what the game's reader is filling
};

void construct_extractor(GuestObject<ExtractorRecord>& object, unsigned container) {
    // The table pointer comes first in the object, where the game's code looks for it when it
    // makes a virtual call.
    object = {library->extractor_table.data(), new ExtractorRecord(library->settings)};
    library->hooks.hid_seq_note_name("movie");
    buffered_printf("movie: Extractor created (container type %u: %s) on %s\n", container,
                    name_of(container, {"mp4", "mkv", "webm"}), "FFmpeg");
}

Status open_through_reader(Ctx& c, GuestObject<ExtractorRecord>* object, GameReader* reader,
                           const char* path) {
    ExtractorRecord* const extractor = record_of(object);
    if (!extractor || !reader || !path)
        return Status::invalid_argument;
    const bool whole = read_through_game(c, reader, path, extractor->incoming);
    // The guest calls are over, so the bytes may now be held in a local variable. Emptying
    // incoming also frees a partial movie after a failed read.
    Bytes contents = std::exchange(extractor->incoming, {});
    return whole ? extractor->open(path, std::move(contents)) : Status::failure;
}

void construct_decoder(GuestObject<Decoder>& object, DecoderType type, int output_format, int mode,
                       int extra) {
    buffered_printf("movie: Decoder created (type %d = %s, output format %d, mode %d, %d)\n", type,
                    name_of(std::to_underlying(type), {"H.264", "VP8", "VP9", "AAC", "Vorbis"}),
                    output_format, mode, extra);
    object = {library->decoder_table.data(), new Decoder(type, output_format, library->settings)};
}

Status get_input_buffer(Ctx& c, GuestObject<Decoder>* object, int index, Buffer* buffer) {
    if (!record_of(object) || !buffer)
        return Status::invalid_argument;
    // The buffer is about to be filled again, so memory it still holds from the game's allocator
    // is freed first; otherwise nothing would point to it any more. That needs the guest context,
    // which is why this is not a plain of_decoder entry.
    release_buffer(c, *buffer);
    return object->record->get_input_buffer(index, *buffer);
}

Status get_last_error(GuestObject<Decoder>* object) {
    // A missing decoder is reported as failure, where the usual adaptor would answer
    // invalid_argument.
    return record_of(object) ? object->record->get_last_error() : Status::failure;
}

// The methods belong to Extractor but the record is an ExtractorRecord; the adaptor takes the two
// types separately for this.
template <auto method>
constexpr core::Handler of_extractor = method_handler<ExtractorRecord, method>;

template <auto method>
constexpr core::Handler of_decoder = method_handler<Decoder, method>;

// The virtual functions, in the order of their slots.
constexpr core::host_handler_entry extractor_slots[] = {
    {"~Extractor", handler<destroy<ExtractorRecord>>},
    {"~Extractor(delete)", handler<destroy_and_delete<ExtractorRecord>>},
    {"SetDataSource(path)", of_extractor<&Extractor::open_host_file>},
    {"SetDataSource(memory)", of_extractor<&Extractor::open_memory>},
    {"GetTrackCount", of_extractor<&Extractor::get_track_count>},
    {"GetTrackConfiguration", of_extractor<&Extractor::get_track_configuration>},
    {"SelectTrack", of_extractor<&Extractor::select_track>},
    {"UnselectTrack", of_extractor<&Extractor::unselect_track>},
    {"SeekTo", of_extractor<&Extractor::seek_to>},
    {"GetTrackIndexForAvailableData", of_extractor<&Extractor::get_current_track>},
    {"Read", of_extractor<&Extractor::read>},
    {"Advance", of_extractor<&Extractor::advance>},
    {"GetSampleTime", of_extractor<&Extractor::get_sample_time>},
    {"GetSampleMetaData", of_extractor<&Extractor::get_sample_meta_data>},
    {"GetBufferedRange", of_extractor<&Extractor::get_buffered_range>},
    {"SetDataSource(reader)", handler<open_through_reader>},
};

// The position in this list is the slot number the game calls: Configure is slot 2, counting from
// 0. Moving, adding or removing an entry redirects every call after it. Of the two destructors,
// the first ends the record and the second also gives back the object's own memory.
constexpr core::host_handler_entry decoder_slots[] = {
    {"~Decoder", handler<destroy<Decoder>>},
    {"~Decoder(delete)", handler<destroy_and_delete<Decoder>>},
    {"Configure", of_decoder<&Decoder::configure>},
    {"RegisterClientEvents", of_decoder<&Decoder::register_client_events>},
    {"GetOutputFormat", of_decoder<&Decoder::get_output_format>},
    {"Start", of_decoder<&Decoder::start>},
    {"Stop", of_decoder<&Decoder::stop>},
    {"Reset", of_decoder<&Decoder::reset>},
    {"Flush", of_decoder<&Decoder::flush>},
    {"AcquireInputBufferIndex", of_decoder<&Decoder::acquire_input>},
    {"GetInputBuffer", handler<get_input_buffer>},
    {"SendInputBufferForDecode", of_decoder<&Decoder::send_input>},
    {"AcquireOutputBufferIndex", of_decoder<&Decoder::acquire_output>},
    {"GetOutputBuffer", of_decoder<&Decoder::get_output_buffer>},
    {"GetOutputBufferSize", of_decoder<&Decoder::get_output_buffer_size>},
    {"ReleaseOutputBufferIndex", of_decoder<&Decoder::release_output>},
    {"GetLastError", handler<get_last_error>},
    {"GetOutputBuffer(format)", of_decoder<&Decoder::get_output_buffer_and_format>},
    {"GetOutputBufferFormat", of_decoder<&Decoder::get_output_buffer_format>},
};

// Registers each method as a host function and collects the guest addresses in the order of the
// slots. The names take a form such as movie::Extractor::Read.
std::vector<GuestAddress> virtual_table(std::string_view class_name, core::HandlerTable slots) {
    std::vector<GuestAddress> table;
    for (const auto& [method, function] : slots)
        table.push_back(
            core::hostfn_register(fmt::format("movie::{}::{}", class_name, method), function));
    return table;
}

// These are found by name instead of by slot, so their order is free. SetCoreMask is accepted
// without effect.
constexpr core::host_handler_entry handlers[] = {
    {"movie::Extractor::Extractor", handler<construct_extractor>},
    {"movie::Decoder::Decoder", handler<construct_decoder>},
    {"movie::SetAllocator", handler<set_allocator>},
    {"movie::SetCoreMask", core::does_nothing},
    {"movie::SetThreadPriority", handler<set_thread_priority>},
    {"movie::GetThreadPriority", handler<get_thread_priority>},
    {"movie::Buffer::Buffer()", handler<construct_empty_buffer>},
    {"movie::Buffer::Buffer(void*, unsigned long)", handler<construct_buffer>},
    {"movie::Buffer::~Buffer", handler<release_buffer>},
    {"movie::Buffer::SetRange", handler<set_range>},
    {"movie::Buffer::Size", handler<buffer_size>},
    {"movie::Buffer::Offset", handler<buffer_offset>},
    {"movie::MediaData::MediaData()", handler<construct_media_data>},
    {"movie::MediaData::~MediaData", handler<destroy_media_data>},
    {"movie::MediaData::Clear", handler<clear_media_data>},
    {"movie::MediaData::FindInt32", handler<find_integer<std::int32_t>>},
    {"movie::MediaData::FindInt64", handler<find_integer<std::int64_t>>},
    {"movie::MediaData::FindString", handler<find_string>},
};

}  // namespace

void movie_install(const Hooks& hooks) {
    const Settings settings = Settings::from_environment();
    // Leaving before anything is registered keeps whatever handlers were in place.
    if (!settings.enabled)
        return buffered_printf("movie: KS_MOVIE=0, keeping the failing placeholder\n");
    // The handlers use library without testing it, so it has to exist before they are registered.
    library =
        std::make_unique<Library>(hooks, settings, virtual_table("Extractor", extractor_slots),
                                  virtual_table("Decoder", decoder_slots));
    core::register_handlers(handlers);
}

}  // namespace ks::movie
