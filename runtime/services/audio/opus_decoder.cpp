/*
 * Decodes the game's Opus packets with libopus, or gives silence when there is no decoder.
 * opus_install creates the shared Codec and registers only the constructor, which gives each
 * object a virtual table of host functions; the game reaches the other methods through that table.
 * The library is loaded by the first call that needs it. Initialization places the libopus state
 * in the game's work buffer, and each decode then strips the packet header, fills the samples and
 * updates the shared counts.
 */
#include "services/audio/opus_decoder.h"

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "core/exit.h"
#include "core/game_library.h"
#include "core/guest_call.h"
#include "core/registry.h"
#include "core/result_code.h"
#include "platform/library.h"
#include "services/audio/libopus_names.h"

namespace ks::audio {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::handler;
using core::ResultCode;

constexpr ResultCode bad_packet{6};
constexpr std::size_t work_buffer_page = 4096;
constexpr std::size_t most_frames = 5760;      // 120 ms at 48 kHz, the longest packet
constexpr int silent_packets_per_second = 50;  // of 20 ms, the usual length

// The game's object. The library's state lives in the game's work buffer.
struct Decoder {
    // Has to stay first: the game's compiled virtual calls read the table's address from the start
    // of the object.
    const GuestAddress* virtual_table;
    // Null means that decoding gives silence and a reset does nothing.
    OpusDecoder* state;
    std::int32_t sample_rate;
    std::int32_t channels;
};

// These 8 bytes stand before each packet in the input.
struct PacketHeader {
    std::uint32_t big_endian_size;
    std::uint32_t unused;
};

// The function pointers are valid only while the library stays loaded, so they are kept together
// with it.
struct Libopus {
    platform::Library library;
    decltype(opus_decoder_get_size)* get_size;
    decltype(opus_decoder_init)* init;
    decltype(opus_decode)* decode;
};

Result<platform::Library> open_libopus(const std::string& name) {
    if (name.contains('\\'))
        return platform::Library::open_in_its_folder(path_of(name));
    return platform::Library::open(name);
}

std::optional<Libopus> load_libopus(const std::optional<std::string>& preferred) {
    std::vector<std::string> names(libopus_names().begin(), libopus_names().end());
    // The preferred name goes to the front, and the built-in ones still follow if it cannot be
    // opened.
    if (preferred)
        names.insert(names.begin(), *preferred);
    for (const std::string& name : names) {
        Result<platform::Library> library = open_libopus(name);
        if (!library)
            continue;
        const auto get_size =
            library->symbol<decltype(opus_decoder_get_size)>("opus_decoder_get_size");
        const auto init = library->symbol<decltype(opus_decoder_init)>("opus_decoder_init");
        const auto decode = library->symbol<decltype(opus_decode)>("opus_decode");
        if (!get_size || !init || !decode)
            break;
        buffered_printf("nn::codec: libopus loaded from %s\n", name);
        return Libopus{*std::move(library), get_size, init, decode};
    }
    buffered_printf(
        "nn::codec: libopus NOT FOUND: Opus streams will be silent (set KS_OPUS_DLL)\n");
    return std::nullopt;
}

// What all decoders share.
class Codec {
public:
    explicit Codec(std::optional<std::string> preferred) : preferred_(std::move(preferred)) {}

    // Loads once, even if several threads ask together. A failed search is remembered too, so
    // later calls get the empty value without searching again.
    const std::optional<Libopus>& libopus() {
        std::call_once(loaded_, [this] { libopus_ = load_libopus(preferred_); });
        return libopus_;
    }

    const GuestAddress* virtual_table();

    // Returns whether this error is among the first few, which are worth a line.
    bool count_error() {
        constexpr std::int64_t errors_told = 5;
        return ++errors_ <= errors_told;
    }

    // May run on several threads at once: each adds to the atomic totals and uses the value its
    // own addition gave, so one thread sees each packet number. Lines appear for packets 1, 5000,
    // 10000 and so on.
    void count_packet(std::size_t bytes, int frames) {
        constexpr std::int64_t packets_between_lines = 5000;
        const std::int64_t all_frames = frames_ += frames;
        if (const std::int64_t packets = ++packets_;
            packets == 1 || packets % packets_between_lines == 0)
            buffered_printf(
                "nn::codec: %lld Opus packets decoded (%lld frames, %lld errors); "
                "last: %u bytes -> %d frames\n",
                packets, all_frames, errors_.load(), bytes, frames);
    }

private:
    const std::optional<std::string> preferred_;
    std::once_flag loaded_, registered_;
    std::optional<Libopus> libopus_;
    std::vector<GuestAddress> virtual_table_;
    std::atomic<std::int64_t> packets_ = 0, frames_ = 0, errors_ = 0;
};

std::optional<Codec> codec;

// Every count but 1 becomes 2, so libopus is asked only for layouts it knows. Comparing a count
// with its own result also tests it: 1 and 2 pass, while 6 gives 2 and fails.
int mono_or_stereo(int channels) { return channels == 1 ? 1 : 2; }

// The other members become zero, so is_initialized is false until `initialize` stores a sample
// rate.
void construct(Decoder& decoder) { decoder = {.virtual_table = codec->virtual_table()}; }

// There is nothing to free, as the state lies in memory that the game owns.
void destroy(Decoder& decoder) { decoder.state = nullptr; }

// The object came from the game's allocator, so the game's own operator delete has to release it.
// Without that symbol the call ends in a trap.
void destroy_and_delete(Ctx& c, Decoder& decoder) {
    destroy(decoder);
    const GuestAddress operator_delete = core::game_symbol("_ZdlPv");
    if (operator_delete == 0)
        core::guest_trap(
            "HardwareOpusDecoder deleting destructor: the game's operator delete was not found");
    core::call_guest(c, operator_delete, &decoder);
}

// A page is added before rounding up, so the answer is at least 4096 even without libopus, when
// the state counts as 0. A state of 18000 bytes gives 22096, rounded up to 24576.
std::size_t work_buffer_size(Decoder&, int /*sample_rate*/, int channels) {
    const auto& opus = codec->libopus();
    const std::size_t state_size = opus ? opus->get_size(mono_or_stereo(channels)) : 0;
    return align_up(state_size + work_buffer_page, work_buffer_page);
}

ResultCode initialize(Decoder& decoder, int sample_rate, int channels, OpusDecoder* work_buffer,
                      std::size_t size) {
    const auto& opus = codec->libopus();
    // The order of the tests counts: the library and the channel count are settled before get_size
    // is called, and the size before `init` writes into the buffer.
    const bool ready = opus && work_buffer && channels == mono_or_stereo(channels) &&
                       std::cmp_greater_equal(size, opus->get_size(channels)) &&
                       opus->init(work_buffer, sample_rate, channels) == OPUS_OK;
    // The sample rate and channels are kept even if no decoder is ready. The game still gets
    // success and is_initialized is true, and decode_packet can work out the length of its
    // silence.
    decoder = {decoder.virtual_table, ready ? work_buffer : nullptr, sample_rate, channels};
    buffered_printf(
        "nn::codec: HardwareOpusDecoder::Initialize(%d Hz, %d channels, work buffer "
        "%llu bytes): %s\n",
        sample_rate, channels, size,
        ready ? "libopus decoder ready" : "no decoder, output will be silence");
    return ResultCode::success;
}

// The table pointer survives, so the game can still call methods on the object and initialize it
// again.
void finalize(Decoder& decoder) { decoder = {.virtual_table = decoder.virtual_table}; }

bool is_initialized(const Decoder& decoder) { return decoder.sample_rate != 0; }
int sample_rate(const Decoder& decoder) { return decoder.sample_rate; }
int channel_count(const Decoder& decoder) { return decoder.channels; }

// Runs `init` again over the same work buffer with the stored values. A state that is set implies
// that libopus was loaded, so the optional holds a value here.
void reset(Decoder& decoder) {
    if (decoder.state)
        codec->libopus()->init(decoder.state, decoder.sample_rate, decoder.channels);
}

// The size is stored high byte first: 00 00 00 A0 is a packet of 160 bytes. An input too short for
// the header, or for the size it gives, yields an error.
Result<ByteView> packet_in(ByteView input) {
    const PacketHeader header = KS_TRY(input.read<PacketHeader>(0));
    return input.slice(sizeof header, std::byteswap(header.big_endian_size));
}

// The number of frames written to `pcm`, or the library's negative error.
int decode_packet(const Decoder& decoder, ByteView packet, std::span<std::int16_t> pcm) {
    const int channels = mono_or_stereo(decoder.channels);
    // Room is counted per channel, as libopus expects: 3840 values are 1920 stereo frames. The cap
    // also keeps the number well within an int.
    const int room = std::min(pcm.size() / channels, most_frames);
    if (decoder.state)
        return codec->libopus()->decode(decoder.state, packet.data(), packet.size(), pcm.data(),
                                        room, /*decode_fec=*/0);
    // At 48000 Hz this is 960 frames, or 1920 zeros in stereo. Less room shortens it, and a rate
    // of 0, before initialization, gives no frames.
    const int frames = std::clamp(decoder.sample_rate / silent_packets_per_second, 0, room);
    std::ranges::fill(pcm.first(frames * channels), 0);
    return frames;
}

// `consumed` and `frames_out` are written only on success; after an error they keep what the
// caller had in them.
ResultCode decode(Decoder& decoder, int& consumed, int& frames_out, std::int16_t* pcm,
                  std::size_t pcm_size, const std::uint8_t* input, std::size_t input_size) {
    const Result<ByteView> packet = packet_in({input, input_size});
    if (!packet) {
        // Adds to the count without printing, so it uses up one of the few error lines that the
        // failure below may print.
        codec->count_error();
        return bad_packet;
    }
    // pcm_size is in bytes: 7680 bytes are room for 3840 samples.
    const int frames = decode_packet(decoder, *packet, {pcm, pcm_size / sizeof *pcm});
    if (frames < 0) {
        if (codec->count_error())
            buffered_printf(
                "nn::codec: opus_decode error %d (packet of %u bytes, input %llu bytes)\n", frames,
                packet->size(), input_size);
        return bad_packet;
    }
    // The header is included, so a 160-byte packet consumes 168 and the game can step straight to
    // the next one.
    consumed = sizeof(PacketHeader) + packet->size();
    frames_out = frames;
    codec->count_packet(packet->size(), frames);
    return ResultCode::success;
}

// In the order of the class's virtual table.
constexpr core::host_handler_entry methods[] = {
    {"destructor", handler<destroy>},
    {"deleting destructor", handler<destroy_and_delete>},
    {"GetWorkBufferSize", handler<work_buffer_size>},
    {"IsInitialized", handler<is_initialized>},
    {"Initialize", handler<initialize>},
    {"Finalize", handler<finalize>},
    {"GetSampleRate", handler<sample_rate>},
    {"GetChannelCount", handler<channel_count>},
    {"Reset", handler<reset>},
    {"DecodeInterleaved", handler<decode>},
};

// Filled once and never grown afterwards, because each decoder keeps the address of the vector's
// data. The position of an entry is what the game calls by, so `methods` must keep its order.
const GuestAddress* Codec::virtual_table() {
    std::call_once(registered_, [this] {
        for (const auto& [name, method] : methods)
            virtual_table_.push_back(
                core::hostfn_register(fmt::format("HardwareOpusDecoder::{}", name), method));
    });
    return virtual_table_.data();
}

// The constructor is the one method bound by name, as it runs before the object has a table.
constexpr core::host_handler_entry handlers[] = {
    {"nn::codec::HardwareOpusDecoder::HardwareOpusDecoder", handler<construct>},
};

}  // namespace

// The codec must exist before the constructor can be called, since `construct` dereferences it. No
// library is opened yet; the name is only stored.
void opus_install(const std::optional<std::string>& library) {
    codec.emplace(library);
    core::register_handlers(handlers);
}

}  // namespace ks::audio
