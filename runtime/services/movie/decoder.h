// movie::Decoder: lends the game input buffers, redeems the tokens that come back in them, and
// copies their samples out through output buffers. Every method is safe from any thread.
//
//     an input:   withheld -> (start) offered -> (acquire) held -> (send) queued -> offered
//     an output:  free -> (a queued input moves in) ready -> (acquire) held -> (release) free
#pragma once

#include <array>
#include <bitset>
#include <deque>
#include <mutex>

#include "core/guest.h"
#include "core/printf.h"
#include "services/movie/media_data.h"
#include "services/movie/settings.h"

namespace ks::movie {

// The constructor takes the range from h264 to vp9 as video and the rest as sound, so the order
// matters when a type is added.
enum class DecoderType : int { h264 = 1, vp8, vp9, aac, vorbis };

constexpr int nv12_output_format = 4;

// The game's nn::os events; any may be 0.
struct ClientEvents {
    core::GuestAddress input_available;
    core::GuestAddress output_available;
    core::GuestAddress format_changed;
    core::GuestAddress error;
};

// Public methods take the lock themselves, so none may be called while a Turn is alive in the same
// thread.
class Decoder {
public:
    Decoder(DecoderType type, int output_format, const Settings& settings);
    ~Decoder();

    Status configure(const MediaData& configuration);
    Status register_client_events(const ClientEvents* events);
    Status get_output_format(MediaData& format);
    Status get_output_buffer_format(int index, MediaData& format);
    // `count` may be null; otherwise it is set to 1.
    Status get_output_buffer_size(int& size, int* count);
    Status get_last_error();

    Status start();
    // All three do the same and differ only in the word traced. Even after a flush, start() is
    // needed before input buffers are offered again.
    Status stop() { return halt("Stop"); }
    Status reset() { return halt("Reset"); }
    Status flush() { return halt("Flush"); }

    Status acquire_input(int& index, int& remaining);
    Status get_input_buffer(int index, Buffer& buffer);
    Status send_input(int index, int offset, int size, Microseconds time, std::uint32_t flags);

    Status acquire_output(int& index, Microseconds& time, std::uint32_t& flags, int& remaining);
    Status get_output_buffer(int index, Buffer* buffer);
    Status get_output_buffer_and_format(int index, Buffer* buffer, MediaData* format);
    Status release_output(int index);

private:
    static constexpr int input_count = 8;

    struct Payload {
        Sample sample;
        std::uint32_t flags = 0;
    };

    // Keeps the number of the input buffer, which stays away from the game until the payload has
    // moved to an output.
    struct QueuedInput {
        int index;
        Payload payload;
    };

    struct Output {
        enum class State { free, ready, held };

        State state = State::free;
        Payload payload{};
    };

    struct Stream {
        std::shared_ptr<SampleLedger> ledger;
        int track = -1;
        int width = 0;
        int height = 0;
        int sample_rate = 0;
        int channels = 0;

        // A line of chroma has a pair of bytes for every two pixels, and for an odd last one.
        int chroma_stride() const { return (width + 1) / 2 * 2; }
    };

    // For the log, and to recognise firsts. `copied` counts copies, so an output read twice counts
    // twice; `refused` includes inputs that held no sample.
    struct Counters {
        std::uint64_t inputs = 0;
        std::uint64_t outputs = 0;
        std::uint64_t copied = 0;
        std::uint64_t refused = 0;
        std::uint64_t flushes = 0;
    };

    // Set under the lock, signalled and cleared when the Turn ends.
    struct DueEvents {
        bool input_available = false;
        bool output_available = false;
        bool format_changed = false;
        bool error = false;
    };

    class Turn;

    Status halt(const char* call);

    // These need the lock.
    void check_error();
    void announce_format();
    void drop_everything();
    void offer(int index);
    SampleToken take_token(int index);
    std::optional<Sample> redeem(const SampleToken& token);
    Status refuse_input(int index, Microseconds time, std::uint32_t flags);
    void queue_input(int index, Payload payload);
    void move_inputs_to_outputs();
    std::size_t copy_sample(const Sample& sample, const Buffer& buffer);

    const char* kind() const { return is_video_ ? "video" : "audio"; }
    // Indices come from the game, so the public methods check them with this or is_output before
    // they touch an array.
    bool is_input(int index) const { return index >= 0 && index < input_count; }
    bool is_output(int index) const { return index >= 0 && index < std::ssize(outputs_); }

    // Without logging no text is formatted, but the arguments are evaluated all the same.
    template <class... Args>
    void trace(core::PrintfFormat<Args...> format, const Args&... arguments) const {
        if (log_)
            movie_trace(core::string_printf<Args...>(format, arguments...));
    }
    void movie_trace(std::string_view message) const;

    const DecoderType type_;
    const int output_format_;
    // Has to be declared before format_to_announce_ and outputs_, whose initialisers read it.
    const bool is_video_;
    const bool log_;

    std::mutex mutex_;
    Stream stream_;
    // Not owned. Each turn with something due reads it after unlocking, so it must stay valid
    // while registered; null means no signals.
    const ClientEvents* events_ = nullptr;
    DueEvents due_;
    bool format_to_announce_;
    bool running_ = false;
    Status last_error_ = Status::success;

    // One slot for each input index, at an address that stays the same while the decoder lives,
    // since the game writes through it.
    std::array<std::array<std::uint8_t, 64>, input_count> input_memory_{};
    std::deque<int> offered_inputs_;
    // Set between acquire_input and send_input. A clear bit means withheld, offered or queued.
    std::bitset<input_count> held_inputs_;
    // Inputs wait here, oldest first, only while no output is free.
    std::deque<QueuedInput> queued_inputs_;
    std::vector<Output> outputs_;
    // In the order the samples were sent, which need not be the order of the indices.
    std::deque<int> ready_outputs_;

    Counters counters_;
    bool warned_of_missing_token_ = false;
    bool warned_of_small_buffer_ = false;
};

}  // namespace ks::movie
