/*
 * Plays the part of a codec whose samples are already decoded: the game passes tokens through
 * input buffers, and the ledger gives the matching sample for each. send_input redeems a token and
 * queues its sample, move_inputs_to_outputs puts it in a free output, and the game then acquires,
 * copies and releases that output. start() has to come first, and again after each halt, since it
 * alone puts the input buffers on offer. Public methods work under a Turn, which collects events
 * in due_ and signals them once the lock is gone.
 */
#include "services/movie/decoder.h"

#include <algorithm>

#include "core/guest_call.h"
#include "core/trace.h"
#include "os/objects.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace ks::movie {
namespace {

using core::buffered_printf;

constexpr std::size_t video_outputs = 16;
constexpr std::size_t audio_outputs = 64;
constexpr int audio_buffer_size = 32768;
constexpr int nv12_colour_format = 21;
constexpr int pcm16_encoding = 2;
constexpr std::uint64_t frames_between_reports = 300;

// The queue must not be empty, so callers check that first.
template <class T>
T pop_front(std::deque<T>& queue) {
    T first = std::move(queue.front());
    queue.pop_front();
    return first;
}

// Gives 0 on a thread that has no guest context.
core::GuestAddress return_address() {
    const Ctx* const c = core::guest_current_ctx();
    return c ? c->x[core::link_register] : 0;
}

}  // namespace

// Holds the lock for a call. The events that have become due are signalled after it is left, so
// that the threads they wake do not run into it.
class Decoder::Turn {
public:
    explicit Turn(Decoder& decoder) : decoder_(decoder), lock_(decoder.mutex_) {}

    ~Turn() {
        // Taken while the lock is still held, so that each due event is signalled by one turn
        // only. Several of one kind within a turn, such as the eight offers of start(), become one
        // signal. With no client registered they are dropped here.
        const DueEvents due = std::exchange(decoder_.due_, {});
        const ClientEvents* const events = decoder_.events_;
        lock_.unlock();
        const auto signal = [events](bool is_due, core::GuestAddress ClientEvents::* event) {
            if (is_due && events && events->*event != 0)
                os::os_object_signal(events->*event);
        };
        signal(due.error, &ClientEvents::error);
        signal(due.format_changed, &ClientEvents::format_changed);
        signal(due.output_available, &ClientEvents::output_available);
        signal(due.input_available, &ClientEvents::input_available);
    }

private:
    Decoder& decoder_;
    std::unique_lock<std::mutex> lock_;
};

// The outputs get their number here and are not resized later, so an index stays in range for the
// decoder's whole life.
Decoder::Decoder(DecoderType type, int output_format, const Settings& settings)
    : type_(type),
      output_format_(output_format),
      is_video_(type >= DecoderType::h264 && type <= DecoderType::vp9),
      log_(settings.log),
      format_to_announce_(is_video_ || settings.audio_format_event),
      outputs_(is_video_ ? video_outputs : audio_outputs) {
    if (is_video_ && output_format != nv12_output_format)
        buffered_printf("movie: WARNING output format %d requested, only 4 (NV12) is produced\n",
                        output_format);
}

// No lock is taken, so no other call may still be running. Tokens that the game wrote but did not
// send are redeemed here as well.
Decoder::~Decoder() {
    drop_everything();
    buffered_printf(
        "movie: Decoder(%s) destroyed: %llu input buffers, %llu output buffers, %llu copied to the "
        "game, %llu refused, %llu flushes\n",
        kind(), counters_.inputs, counters_.outputs, counters_.copied, counters_.refused,
        counters_.flushes);
}

void Decoder::movie_trace(std::string_view message) const {
    const auto uptime = platform::Clock::now().time_since_epoch();
    buffered_printf("movie[%5lu %8llu] %c%04llx %s\n", platform::current_thread_id(),
                    uptime / std::chrono::milliseconds(1), is_video_ ? 'V' : 'A',
                    bits(core::guest_address(this), 4, 16), message);
}

// The stream is replaced even if the ledger is missing and not_configured is returned. Without a
// ledger no token can be redeemed, and only inputs that end the stream get through send_input.
Status Decoder::configure(const MediaData& configuration) {
    const auto number = [&](const char* key, std::int64_t otherwise = 0) {
        return static_cast<int>(configuration.value_or(key, otherwise));
    };
    const Turn turn(*this);
    stream_ = {.ledger = configuration.value_or(extractor_key, std::shared_ptr<SampleLedger>()),
               .track = number(track_key, -1),
               .width = number(width_key),
               .height = number(height_key),
               .sample_rate = number(sample_rate_key),
               .channels = number(channel_count_key)};
    buffered_printf(
        "movie: Decoder(%s type %d, output format %d) configured for track %d (%s%s, %dx%d, %d Hz, "
        "%d ch)\n",
        kind(), type_, output_format_, stream_.track,
        configuration.value_or<std::string>(mime_key, "?"),
        stream_.ledger ? "" : ", NO extractor link, ", stream_.width, stream_.height,
        stream_.sample_rate, stream_.channels);
    return stream_.ledger ? Status::success : Status::not_configured;
}

Status Decoder::register_client_events(const ClientEvents* events) {
    const Turn turn(*this);
    events_ = events;
    // Whatever became due before there was a client is gone, so the queues are asked again.
    // Otherwise a client that registers after start() would wait for input buffers that are
    // already on offer.
    due_.output_available = !ready_outputs_.empty();
    due_.input_available = !offered_inputs_.empty();
    return Status::success;
}

Status Decoder::get_output_format(MediaData& format) {
    const Turn turn(*this);
    // The luma plane comes first, without padding, and the chroma follows directly. At 1280x720
    // the chroma starts at 1280 * 720 = 921600.
    const int width = stream_.width, height = stream_.height;
    if (is_video_)
        format.assign({
            {mime_key, "video/raw"},
            {width_key, width},
            {height_key, height},
            {"stride", width},
            {"slice-height", height},
            {"crop-width", width},
            {"crop-height", height},
            {"color-format", nv12_colour_format},
            {"nv12-width", width},
            {"nv12-height", height},
            {"nv12-y-stride", width},
            {"nv12-uv-stride", stream_.chroma_stride()},
            {"nv12-y-offset", 0},
            {"nv12-uv-offset", width * height},
            {"nv12-colorspace", 0},
        });
    else
        format.assign({
            {mime_key, "audio/raw"},
            {sample_rate_key, stream_.sample_rate},
            {channel_count_key, stream_.channels},
            {"pcm-encoding", pcm16_encoding},
        });
    return Status::success;
}

Status Decoder::get_output_buffer_format(int, MediaData& format) {
    return get_output_format(format);
}

Status Decoder::get_output_buffer_size(int& size, int* count) {
    const Turn turn(*this);
    // Chroma has half the lines, rounded up. A 5x3 picture needs 5 * 3 = 15 bytes of luma and 6 *
    // 2 = 12 of chroma, 27 in all.
    const int chroma_size = stream_.chroma_stride() * ((stream_.height + 1) / 2);
    size = is_video_ ? stream_.width * stream_.height + chroma_size : audio_buffer_size;
    if (count)
        *count = 1;
    return Status::success;
}

Status Decoder::get_last_error() {
    const Turn turn(*this);
    return last_error_;
}

// The first failure sticks: no method sets last_error_ back to success, so the early return keeps
// the error event from being signalled twice. A failure is noticed only when the game sends an
// input or asks for an output.
void Decoder::check_error() {
    if (last_error_ != Status::success || !stream_.ledger ||
        !stream_.ledger->has_failed(stream_.track))
        return;
    last_error_ = Status::failure;
    buffered_printf(
        "movie: decoder of track %d: codec error -> last error 0x%x, error event signalled\n",
        stream_.track, last_error_);
    due_.error = true;
}

// Only the constructor sets the flag, so the format is announced at most once and a later flush
// and start do not repeat it.
void Decoder::announce_format() { due_.format_changed = std::exchange(format_to_announce_, false); }

// Every way back to the game goes through here. Clearing the held bit keeps an index from being
// held and offered at the same time.
void Decoder::offer(int index) {
    held_inputs_[index] = false;
    offered_inputs_.push_back(index);
    due_.input_available = true;
}

SampleToken Decoder::take_token(int index) {
    const auto token = load<SampleToken>(input_memory_[index].data());
    // The memory is wiped so that a buffer sent again without a new token does not present the old
    // one.
    input_memory_[index] = {};
    return token;
}

std::optional<Sample> Decoder::redeem(const SampleToken& token) {
    return stream_.ledger ? stream_.ledger->redeem(token) : std::nullopt;
}

void Decoder::drop_everything() {
    // The game may have written tokens into buffers that it has not sent. They are redeemed and
    // the samples thrown away.
    for (int index = 0; index < input_count; ++index)
        redeem(take_token(index));
    offered_inputs_.clear();
    held_inputs_.reset();
    queued_inputs_.clear();
    // Assigning an empty Output frees the slot and lets go of its sample. Indices the game still
    // holds are void from now on: sending or reading them is refused and releasing them is
    // ignored.
    for (Output& output : outputs_)
        output = {};
    ready_outputs_.clear();
}

Status Decoder::start() {
    const Turn turn(*this);
    const bool was_running = std::exchange(running_, true);
    // A second start without a halt in between must not touch buffers in use, so the offers are
    // made only when coming from the halted state.
    if (!was_running) {
        drop_everything();
        for (int index = 0; index < input_count; ++index)
            offer(index);
    }
    announce_format();
    trace("Start%s", was_running ? " (already running)" : " (all input buffers offered)");
    return Status::success;
}

Status Decoder::halt(const char* call) {
    const Turn turn(*this);
    // Traced before the drop, because it counts what is about to be lost.
    trace("%s: dropped %d decoded frames, voided %d input and %d output indices held by the game",
          call, queued_inputs_.size() + ready_outputs_.size(), held_inputs_.count(),
          std::ranges::count(outputs_, Output::State::held, &Output::state));
    drop_everything();
    // Lets the next start() offer the buffers again; until then acquire_input finds none. The
    // stream, the last error and the announced format outlive a halt.
    running_ = false;
    ++counters_.flushes;
    return Status::success;
}

Status Decoder::acquire_input(int& index, int& remaining) {
    const Turn turn(*this);
    index = offered_inputs_.empty() ? -1 : pop_front(offered_inputs_);
    remaining = static_cast<int>(offered_inputs_.size());
    trace("AcquireInput -> %d (more %d)", index, remaining);
    if (index < 0)
        return Status::no_input_free;
    held_inputs_[index] = true;
    return Status::success;
}

// The game gets the address of the slot itself, so what it writes is there when send_input looks.
// A slot has 64 bytes, enough for a token but not for a sample.
Status Decoder::get_input_buffer(int index, Buffer& buffer) {
    const Turn turn(*this);
    if (!is_input(index))
        return Status::invalid_argument;
    if (!held_inputs_[index])
        return Status::failure;
    buffer.data = input_memory_[index].data();
    buffer.capacity = input_memory_[index].size();
    buffer.offset = buffer.size = 0;
    return Status::success;
}

Status Decoder::refuse_input(int index, Microseconds time, std::uint32_t flags) {
    const bool held = held_inputs_[index];
    ++counters_.refused;
    trace("SendInput %d REFUSED (%s) t=%.3f flags %x", index,
          held ? "sample from before the seek" : "index not held by the game", seconds(time),
          flags);
    // An index the game does not hold may already be on offer or in the queue, and offering it
    // here could list it twice. A stale sample in a held buffer is no error to the game: it gets
    // success and the buffer goes round again.
    if (!held)
        return Status::invalid_argument;
    offer(index);
    return Status::success;
}

void Decoder::queue_input(int index, Payload payload) {
    const bool ends_stream = payload.flags & end_of_stream_flag;
    if (ends_stream || counters_.inputs == 1)
        buffered_printf("movie: Decoder(%s): %s queued (t=%.3f s)\n", kind(),
                        ends_stream ? "end of stream" : "first sample",
                        seconds(payload.sample.time));
    held_inputs_[index] = false;
    queued_inputs_.push_back({index, std::move(payload)});
    announce_format();
    move_inputs_to_outputs();
}

Status Decoder::send_input(int index, int, int size, Microseconds time, std::uint32_t flags) {
    const Turn turn(*this);
    if (!is_input(index))
        return Status::invalid_argument;
    check_error();
    // The token is taken before the held check, so a refused input loses its token too.
    const SampleToken token = take_token(index);
    std::optional<Sample> sample = redeem(token);
    const bool stale = stream_.ledger && stream_.ledger->is_stale(token);
    // A game that passes no time gets the one in the token: time 0 with a token of 2500000 becomes
    // 2.5 s. Without a sample or a stale token, the token's time means nothing.
    if ((sample || stale) && time < 1)
        time = token.time;
    // An input without a sample is still wanted if it ends the stream, since its flag has to reach
    // the output side.
    const bool empty = !sample && !stale && !(flags & end_of_stream_flag);
    if (empty && !std::exchange(warned_of_missing_token_, true))
        buffered_printf(
            "movie: Decoder(%s): input buffer %d holds no sample token (size %d): dropped\n",
            kind(), index, size);
    if (stale || !held_inputs_[index])
        return refuse_input(index, time, flags);

    // Counted before queue_input, which recognises the first sample by a count of 1.
    ++counters_.inputs;
    // The game sees success and its buffer is offered again at once, but no output will come of
    // it.
    if (empty) {
        ++counters_.refused;
        offer(index);
        return Status::success;
    }
    Bytes bytes = sample ? std::move(sample->bytes) : Bytes();
    // Of the flags, only the end of the stream is passed on to the output.
    queue_input(index, {{std::move(bytes), time}, flags & end_of_stream_flag});
    trace("SendInput %d t=%.3f flags %x (ready %d, waiting for an output buffer %d)", index,
          seconds(time), flags, ready_outputs_.size(), queued_inputs_.size());
    return Status::success;
}

void Decoder::move_inputs_to_outputs() {
    // Takes the lowest free output each time. If 0 is released while 1 to 15 are ready, the next
    // sample goes into 0 but to the back of ready_outputs_, so the order of sending is kept.
    for (int index = 0; is_output(index) && !queued_inputs_.empty(); ++index) {
        if (outputs_[index].state != Output::State::free)
            continue;
        QueuedInput input = pop_front(queued_inputs_);
        outputs_[index] = {Output::State::ready, std::move(input.payload)};
        ready_outputs_.push_back(index);
        due_.output_available = true;
        // The input buffer goes back only now that its sample has an output. When all outputs are
        // taken, inputs pile up in the queue until the game has no buffer left and must release an
        // output.
        offer(input.index);
    }
}

Status Decoder::acquire_output(int& index, Microseconds& time, std::uint32_t& flags,
                               int& remaining) {
    const Turn turn(*this);
    check_error();
    // These are what the game gets when nothing is ready: index -1, time 0 and no flags.
    index = -1;
    time = flags = 0;
    if (!ready_outputs_.empty()) {
        index = pop_front(ready_outputs_);
        Output& output = outputs_[index];
        output.state = Output::State::held;
        time = output.payload.sample.time;
        flags = output.payload.flags;
        ++counters_.outputs;
    }
    remaining = static_cast<int>(ready_outputs_.size());
    trace("AcquireOutput -> %d t=%.3f flags %x (more %d, lr %llx)", index, seconds(time), flags,
          remaining, return_address());
    return index < 0 ? Status::no_output_ready : Status::success;
}

// Sound is cut to what fits, but a part of a picture is of no use.
std::size_t Decoder::copy_sample(const Sample& sample, const Buffer& buffer) {
    const std::size_t size = sample.bytes.size();
    const bool fits = size <= buffer.capacity;
    if (!fits && !std::exchange(warned_of_small_buffer_, true))
        buffered_printf("movie: game buffer of %zu bytes is smaller than a decoded %s (%zu)\n",
                        buffer.capacity, is_video_ ? "frame" : "block", size);
    // A block of 6000 bytes in a buffer of 4096 gives 4096 if it is sound and 0 if it is a
    // picture.
    const std::size_t count = fits ? size : is_video_ ? 0 : buffer.capacity;
    // Also the way out for an end of stream without a sample, which must not count as copied.
    if (count == 0)
        return 0;
    std::memcpy(buffer.data, sample.bytes.data(), count);
    if (++counters_.copied == 1)
        buffered_printf(
            "movie: Decoder(%s): first frame copied to the game (%zu bytes into a %llu-byte buffer "
            "at %llx, t=%.3f s)\n",
            kind(), count, buffer.capacity, core::guest_address(buffer.data), seconds(sample.time));
    if (is_video_ && counters_.copied % frames_between_reports == 0)
        buffered_printf("movie: %llu video frames delivered (t=%.1f s)\n", counters_.copied,
                        seconds(sample.time));
    return count;
}

Status Decoder::get_output_buffer(int index, Buffer* buffer) {
    const Turn turn(*this);
    if (!is_output(index))
        return Status::invalid_argument;
    if (outputs_[index].state != Output::State::held) {
        trace("GetOutputBuffer %d REFUSED (not held by the game)", index);
        return Status::invalid_argument;
    }
    const auto& [sample, flags] = outputs_[index].payload;
    // The output stays held and keeps its sample, so the game may ask again until it releases it.
    // Without a data pointer it still learns the time and flags, with a size of 0.
    if (buffer) {
        buffer->offset = 0;
        buffer->size = buffer->data ? static_cast<int>(copy_sample(sample, *buffer)) : 0;
        buffer->time = sample.time;
        buffer->flags = flags;
    }
    trace("GetOutputBuffer %d t=%.3f (lr %llx)", index, seconds(sample.time), return_address());
    return Status::success;
}

Status Decoder::get_output_buffer_and_format(int index, Buffer* buffer, MediaData* format) {
    // Each of the two calls takes its own turn. Holding one here as well would deadlock, as the
    // mutex is not recursive.
    if (buffer && format)
        get_output_format(*format);
    return get_output_buffer(index, buffer);
}

Status Decoder::release_output(int index) {
    const Turn turn(*this);
    if (!is_output(index))
        return Status::invalid_argument;
    const bool held = outputs_[index].state == Output::State::held;
    if (held) {
        outputs_[index] = {};
        // A waiting input may move into the freed slot at once, which makes both an output and an
        // input buffer available.
        move_inputs_to_outputs();
    }
    trace("ReleaseOutput %d%s (lr %llx)", index, held ? "" : " IGNORED (not held by the game)",
          return_address());
    // An index that is in range but not held, such as one voided by a flush, is ignored and still
    // reported as success.
    return Status::success;
}

}  // namespace ks::movie
